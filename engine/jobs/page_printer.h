#pragma once
// Prints one document's sheets: one job titled "Print Window" per copy, on the chosen paper (A4 unless
// chosen) in the orientation, every sheet stretched over the printer's printable area of its paper. The job
// document is made once and sent per copy, a few copies at a time.

#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/common/stop_request.h"
#include "engine/jobs/job_document.h"
#include "platform/spooler.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

struct PagePrintOutcome {
    int copiesAccepted = 0;  // jobs the print system took
    QStringList outputFiles; // the PDF destination's files, in the order they were written
    QList<int> missingPages; // list positions of sheets that could not be read (they got no page)
    // Printed when every copy went with every sheet; else what went wrong first, with the copy it
    // happened to (from 1; 0 when not about one copy) and the detail.
    OutcomeKind failure = OutcomeKind::Printed;
    int failedCopy = 0;
    QString detail;
    PrintSystemStatus printSystem;  // the print system's answer to the copy that failed
    QList<int> jobIds;              // the print system's jobs of the accepted copies, in copy order
    QMap<int, QByteArray> jobUuids; // the job-uuid of each of jobIds the print system gave one for
    // Copies sent whole whose answer never came (a stop, the deadline): they may print all the same.
    int copiesMaybeArrived = 0;
    int jobsPerCopy = 1;
};

// Sends copies 1..copies through sendCopy and sums them up. Copy 1 goes alone; the rest go over up to
// `connections` threads at once, each taking the next copy. The first copy not accepted ends it: no copy
// starts after it (those already under way finish and count), and a stop request is honoured before each
// copy. failedCopy is the lowest copy that failed. sendCopy must be safe to call from several threads when
// connections is above 1.
PagePrintOutcome SendCopies(int copies, const StopRequest* stop,
                            const std::function<SpoolResult(int copy)>& sendCopy, int connections = 1);

// A print system that holds as many jobs as it takes refuses the next; it takes it once earlier jobs have
// ended. Submits until the copy is taken, refused for another reason, stopped or the bound has passed.
inline constexpr std::chrono::milliseconds kRoomInQueueBound{600'000};
inline constexpr std::chrono::milliseconds kStopCheckPause{50};
bool QueueIsFull(const SpoolResult& result);
// Once the print system was found full (foundFull, when given), every later try makes the job before sending
// its document, so a refusal no longer costs the whole upload; waiting is told at the first refusal.
SpoolResult SubmitWhenThereIsRoom(const std::function<SpoolResult(Upload)>& submit, const StopRequest* stop,
                                  std::chrono::milliseconds bound = kRoomInQueueBound,
                                  std::atomic<bool>* foundFull = nullptr,
                                  const std::function<void()>& waiting = {});

// How many copies of one document go to the print system at once.
inline constexpr int kCopyConnections = 3;

// Where a batch's jobs go, asked of the print system once: the printable area, and why the destination
// takes no job when it does not. Its spooler is the batch's one client of the print system: a stop request
// cuts short whatever it has under way.
struct PrintTarget {
    PrintDestination destination;
    Orientation orientation = Orientation::Portrait;
    Spooler spooler;        // knows the destination's queue
    PrintableArea area;     // A4's
    PrinterOptions offered; // what the destination offers, paper sizes and trays included
    JobOptions options;     // sent with every job; the PDF destination writes Monochrome as grey pages
    // How long a copy waits for room in a print system that holds as many jobs as it takes.
    std::chrono::milliseconds roomBound = kRoomInQueueBound;
    SpoolResult unknown; // failure None when the destination is known
    // Set once the print system refused a job for holding as many as it takes; shared by the copies of
    // every document sent to this target.
    std::shared_ptr<std::atomic<bool>> foundFull = std::make_shared<std::atomic<bool>>(false);
    // Told when a copy of the document being sent starts waiting for room; from the copy's thread.
    std::function<void()> waitingForRoom;
};
PrintTarget AskPrintTarget(const PrintDestination& destination, Orientation orientation,
                           const StopRequest* stop = nullptr);

// The paper of one document's job: each page's printable area and paper, in job order, and the tray. With
// no area listed every page goes on the target's A4 area. Pages of more than one paper (each page on paper
// of its own size) go to a print queue as one job per run of pages on the same paper, each with its
// media-col and page-ranges; a copy is accepted when all of its runs are.
// Imposed sheets list their sides, each with its sheets' cells; areas and media are then by side.
struct JobPaper {
    QList<PrintableArea> areas;
    QList<MediaSize> media;
    QByteArray tray;
    QString folder; // where the job document is written; empty: beside the first sheet
    QList<SheetSide> sides;
    bool border = false;
};

// No pages, or copies below 1, make no job. The first copy not accepted ends the document: no copy starts
// after it. A stop request is honoured between copies and while a copy is being sent: that copy is
// withdrawn from the print system, the copies already accepted stand. documentName names the document in
// the jobs (and the PDF destination's files).
PagePrintOutcome PrintSheets(const QStringList& pageImages, const PrintTarget& target, int copies,
                             const QString& documentName = {}, const StopRequest* stop = nullptr,
                             const JobPaper& paper = {});

// A job document already made (the fine mode's) sent once per copy, as PrintSheets sends its own.
PagePrintOutcome PrintJobDocument(const QString& jobPath, const PrintTarget& target, int copies,
                                  const QString& documentName = {}, const StopRequest* stop = nullptr,
                                  const JobPaper& paper = {});

// PrintSheets with the destination asked first.
PagePrintOutcome PrintPageImages(const QStringList& pageImages, const PrintDestination& destination,
                                 int copies, Orientation orientation, const QString& documentName = {},
                                 const StopRequest* stop = nullptr);
