#pragma once
// Prints one document's sheets: one job titled "Print Window" per copy, A4 paper in the orientation, every
// sheet stretched over the printer's printable area. The job document is made once and sent per copy.

#include <QString>
#include <QStringList>

struct PagePrintOutcome {
    int copiesAccepted = 0; // jobs the print system took
    QString error;          // the print system's message for the first refused job; empty when none
};

// An empty printer name means the print system's default destination.
PagePrintOutcome PrintPageImages(const QStringList& pageImages, const QString& printerName, int copies,
                                 int landscape);
