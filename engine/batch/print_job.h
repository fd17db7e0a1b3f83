#pragma once
// What becomes of a batch: each document's outcome and the progress events by which the worker reports
// back.

#include "engine/batch/batch.h"
#include "platform/print_system_status.h"

#include <QEvent>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>

// What became of one document.
enum class OutcomeKind {
    Printed,             // every page rendered, every copy accepted
    CannotOpen,          // the document could not be opened or read as PDF or XPS
    NotRegularFile,      // a folder, FIFO, device or socket named like a document
    NoPrintablePage,     // it opened and has no page, or no sheet could be read back
    PageFailed,          // a page could not be rendered (pages before it still print)
    PrinterRefused,      // the print system turned a copy down
    PrinterUnreachable,  // the print system could not be reached or the connection broke mid-copy
    OutputNotWritable,   // the PDF destination could not write its file
    JobDocumentFailed,   // the job document (the pages as one PDF) could not be written or read back
    ScratchFolderFailed, // the batch's scratch folder (or a document's folder in it) could not be made
    CopiesOutOfRange,    // the batch asked for copies outside 1 to 300: nothing was tried
    PagesNotInDocument,  // the pages its ticket asks for are all past its end, or none fits the choice
    SettingNotSupported, // its ticket asks for what the destination cannot honour: nothing was tried
    JobAborted,          // the print system gave up a copy's job after accepting it
    JobCanceled,         // a copy's job was cancelled at the print system (by someone else)
    Stopped,             // the batch was stopped during this document, or before it was reached
    Unconfirmed,         // a copy's job may have printed or not: the print system cannot say any more
    PrinterDeleted,      // the queue was deleted while the document's jobs waited in it
    Pending,             // every copy accepted, and jobs still waited when the batch stopped following them
    Submitted,           // every copy accepted, and the batch was not to follow the jobs
    PasswordMissing,     // the document is encrypted and no password was given
    PasswordWrong,       // the document is encrypted and no password given opens it
};

struct DocumentOutcome {
    OutcomeKind kind = OutcomeKind::Printed;
    QString detail;        // MuPDF's message, the print system's status text, the file system's error
    int pageCount = 0;     // pages the document has; 0 when it could not be opened or has none
    int pagesRendered = 0; // pages that reached the page image list
    int copiesRequested = 0;
    int copiesAccepted = 0;        // jobs the print system took (files written, for the PDF destination)
    QStringList outputFiles;       // the PDF destination's files, as written
    int failedCopy = 0;            // the copy that was refused, cut off or stopped (from 1); 0 when none
    bool pageTimedOut = false;     // PageFailed: the page passed the time bound for one page
    bool damaged = false;          // NoPrintablePage: MuPDF found it damaged, its pages lost
    PrintSystemStatus printSystem; // the print system's answer to the copy that failed
    int mupdfError = 0;            // MuPDF's error code (FZ_ERROR_*) for a failure of MuPDF's; 0 when none
    QByteArray queue;              // the print-system queue the copies went to; empty for the PDF destination
    QList<int> jobIds;             // the accepted copies' jobs, in copy order
    QMap<int, QByteArray> jobUuids; // the job-uuid of each of jobIds, as the print system gave it on making
                                    // the job; missing where it gave none
    int jobsPerCopy = 1;            // pages on several papers go as one job per run of one paper
    QString note;        // said of a document that printed all the same: pages that went as rasters
    bool reached = true; // false for a document a stop kept the batch from
    // Once the batch has followed the jobs: how each accepted copy ended. The four add up to
    // copiesAccepted in a final outcome of followed jobs; waiting copies count in none of them.
    int copiesPrinted = 0;     // the print system said the job completed
    int copiesUnconfirmed = 0; // the print system could no longer say (forgotten, restarted, unreachable)
    int copiesCancelled = 0;   // withdrawn, by a stop of ours or by someone at the print system
    int copiesFailed = 0;      // the print system aborted the job
    QString printerSays;       // Pending: what holds the jobs, in a few Chinese words; empty when nothing
    QString printerMessage;    // Pending: the printer's own message
    QList<int> chosenPages;    // the pages its ticket chose (from 0), in print order; empty: every page
    // PageFailed: the document's own pages (from 0, in print order) that went out in the accepted copies'
    // jobs, those that did not render (the failing page and those after it), and those the print system
    // confirmed printed in every copy (for the PDF destination: written).
    QList<int> sentPages;
    QList<int> failedPages;
    QList<int> printedPages;

    bool printed() const { return kind == OutcomeKind::Printed; }
    // A page failed, and the pages before it printed: a failure that says what went out.
    bool partlyPrinted() const { return kind == OutcomeKind::PageFailed && !printedPages.isEmpty(); }
    // Every copy was handed over as a job of the print system that may still be waiting at the printer.
    bool jobsToFollow() const { return printed() && !queue.isEmpty() && !jobIds.isEmpty(); }
    // One line for the user: a short phrase of the kind, then the detail; empty when printed.
    QString reason() const;
};

// "已打印 1 份，2 份未确认": the accepted copies by how their jobs ended, those that happened only.
QString CopyCounts(const DocumentOutcome& outcome);

// "第 1、4 页", "第 2 至 3 页", "第 1、3 至 5 页": pages (from 0) by their numbers, in ascending order, each
// run of pages that follow one another as one span.
QString PageSpanText(const QList<int>& pages);

// What a whole batch came to, carried by its BatchDone event: each document of the batch counted once, by
// its final outcome.
struct BatchTotals {
    int printed = 0;
    int failed = 0;
    int unconfirmed = 0;
    int stoppedDocuments = 0; // stopped while under way or before they were reached
    int pending = 0;          // jobs still waited when the batch stopped following them
    int submitted = 0;        // handed over without being followed
    bool stopped = false;     // the batch ended on a stop request; documents after the stop were not tried
    QString outputFolder;     // the PDF destination's folder; empty for a print-system queue

    // Counts one document's final outcome.
    void count(const DocumentOutcome& outcome);
};

inline constexpr QEvent::Type WM_PRINT_PROGRESS = static_cast<QEvent::Type>(QEvent::User + 12);

// Posted by the worker to its receiver. A batch posts, for each document i in queue order that it reaches,
// PageDone events (the first with pagesDone 0 as soon as the page count is known), a WaitingForRoom event
// when the print system holds as many jobs as it takes and the document's copies wait for room; then either
// one DocumentDone event with its final outcome, or, when every copy went to a queue and the batch follows
// the jobs, one HandedOver event, JobsWaiting events while its jobs wait at the printer and one DocumentDone
// event when they have ended (or the batch stopped following them). Once the last document is handed over
// comes one HandOverDone event (index -1); documents a stop kept the batch from then get their DocumentDone
// (Stopped, not reached). Exactly one BatchDone event (index -1) comes last, after every document's
// DocumentDone, with the batch's totals. A batch printing two-sided by hand posts TurnStack once the
// fronts of a pass have printed (index: the document, or -1 for the whole batch's fronts) and waits for
// the user's answer before it sends the backs.
// What both front ends show while a document's copies wait for room in a full print system.
inline QString WaitingForRoomNotice() {
    return QStringLiteral("打印系统已满，等待中…");
}

class PrintProgressEvent : public QEvent {
public:
    enum class Kind {
        PageDone,
        WaitingForRoom,
        HandedOver,
        JobsWaiting,
        DocumentDone,
        HandOverDone,
        BatchDone,
        TurnStack
    };

    PrintProgressEvent(Kind eventKind, int queueIndex, QString path)
        : QEvent(WM_PRINT_PROGRESS), kind(eventKind), index(queueIndex), documentPath(std::move(path)) {}

    Kind kind;
    int index;               // queue index, -1 for BatchDone
    QString documentPath;    // the document the event is about; rows are found by it
    int pagesDone = 0;       // PageDone: pages finished so far
    int pageCount = 0;       // PageDone: pages of the document
    DocumentOutcome outcome; // HandedOver, DocumentDone (Printed only when every copy's job completed)
    BatchTotals totals;      // HandOverDone (the documents final so far), BatchDone
    QString printerSays;     // JobsWaiting: what holds the jobs, in a few Chinese words; empty when nothing
    QString printerMessage;  // JobsWaiting: the printer's own message, for a tooltip
};
