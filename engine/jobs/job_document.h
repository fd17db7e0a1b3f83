#pragma once
// The job document of one document: a PDF with one page of its paper per sheet image, each sheet stretched
// over the printable rectangle. Made once per document and sent once per copy. Sheets stay lossless: a plain
// 8-bit RGB or gray PNG's compressed data goes into the PDF as it is; any other image is decoded and
// Flate-compressed.

#include "platform/spooler.h"

#include <QList>
#include <QString>
#include <QStringList>

struct JobDocumentResult {
    int pagesWritten = 0;
    QList<int> unreadableSheets; // list positions of sheets that could not be read (they get no page)
    QString error;               // why the document file could not be written; empty when it was
};

// Writes the job document to pdfPath (created or truncated); with `grey`, every sheet in gray.
JobDocumentResult WriteJobDocument(const QStringList& sheets, const PrintableArea& area,
                                   const QString& pdfPath, bool grey = false);
// The same with each sheet on its own paper (areas by sheet).
JobDocumentResult WriteJobDocument(const QStringList& sheets, const QList<PrintableArea>& areas,
                                   const QString& pdfPath, bool grey = false);
