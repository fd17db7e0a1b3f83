#pragma once
// The job document of one document: a PDF with one page of its paper per sheet image, each sheet stretched
// over the printable rectangle. Made once per document and sent once per copy. Sheets stay lossless: a plain
// 8-bit RGB or gray PNG's compressed data goes into the PDF as it is; any other image is decoded and
// Flate-compressed.

#include "platform/spooler.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

struct JobDocumentResult {
    int pagesWritten = 0;
    QList<int> unreadableSheets; // list positions of sheets that could not be read (they get no page)
    QString error;               // why the document file could not be written; empty when it was
};

// One side of an imposed job: the sheet of each cell by its list position (-1, or a sheet without a path, a
// blank cell) and the cell's
// rectangle on the paper (points from its top left; null: the printable rectangle). Each sheet was drawn
// in its cell's shape, so it covers its cell undistorted.
struct SheetSide {
    QList<int> sheets;
    QList<QRectF> cells;
};

// Writes the job document to pdfPath (created or truncated); with `grey`, every sheet in gray.
JobDocumentResult WriteJobDocument(const QStringList& sheets, const PrintableArea& area,
                                   const QString& pdfPath, bool grey = false);
// The same with each sheet on its own paper (areas by sheet).
JobDocumentResult WriteJobDocument(const QStringList& sheets, const QList<PrintableArea>& areas,
                                   const QString& pdfPath, bool grey = false);
// The same with several sheets a side (areas by side), each framed by a thin line when `border`. A side
// without sheets is a blank page; pagesWritten counts sides.
JobDocumentResult WriteJobDocument(const QStringList& sheets, const QList<SheetSide>& sides,
                                   const QList<PrintableArea>& areas, bool border, const QString& pdfPath,
                                   bool grey = false);
