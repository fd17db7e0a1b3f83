#pragma once
// Prints one document's sheets: one job titled "Print Window" per copy, A4 paper in the orientation, every
// sheet stretched over the printer's printable area. The job document is made once and sent per copy.

#include <QString>
#include <QStringList>

struct PagePrintOutcome {
    int copiesAccepted = 0;  // jobs the print system took
    QList<int> missingPages; // list positions of sheets that could not be read (they got no page)
    QString error;           // why a copy, or the whole document, did not print; empty when all did
};

// An empty printer name means the print system's default destination. No pages, or copies below 1, make
// no job. The first refused copy stops the copies after it. documentName names the document in the
// jobs (and the PDF destination's files).
PagePrintOutcome PrintPageImages(const QStringList& pageImages, const QString& printerName, int copies,
                                 int landscape, const QString& documentName = {});
