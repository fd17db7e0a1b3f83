#pragma once
// Prints one document's sheets: one job titled "Print Window" per copy, A4 paper in the orientation, every
// sheet stretched over the printer's printable area. The job document is made once and sent per copy.

#include "batch.h"
#include "platform/spooler.h"
#include "print_job.h"
#include "stop_request.h"

#include <QString>
#include <QStringList>
#include <functional>

struct PagePrintOutcome {
    int copiesAccepted = 0;  // jobs the print system took
    QList<int> missingPages; // list positions of sheets that could not be read (they got no page)
    // Printed when every copy went with every sheet; else what went wrong first, with the copy it
    // happened to (from 1; 0 when not about one copy) and the detail.
    OutcomeKind failure = OutcomeKind::Printed;
    int failedCopy = 0;
    QString detail;
};

// Sends copies 1..copies through sendCopy, one after another, and sums them up: the first copy not
// accepted ends it (the copies after it are not tried), and a stop request is honoured before each copy.
PagePrintOutcome SendCopies(int copies, const StopRequest* stop,
                            const std::function<SpoolResult(int copy)>& sendCopy);

// No pages, or copies below 1, make no job. The first copy not accepted ends the document: the copies
// after it are not tried. A stop request is honoured between copies and while a copy is being sent: that
// copy is withdrawn from the print system, the copies already accepted stand. documentName names the
// document in the jobs (and the PDF destination's files).
PagePrintOutcome PrintPageImages(const QStringList& pageImages, const PrintDestination& destination,
                                 int copies, Orientation orientation, const QString& documentName = {},
                                 const StopRequest* stop = nullptr);
