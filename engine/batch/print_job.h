#pragma once
// What becomes of a batch: each document's outcome and the progress events by which the worker reports
// back.

#include "engine/batch/batch.h"
#include "platform/print_system_status.h"

#include <QEvent>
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
    ScratchFolderFailed, // the batch's scratch folder (or a document's folder in it) could not be made
    CopiesOutOfRange,    // the batch asked for copies outside 1 to 300: nothing was tried
    JobAborted,          // the print system gave up a copy's job after accepting it
    JobCanceled,         // a copy's job was cancelled at the print system (by someone else, or by us)
    Stopped,             // the batch was stopped during this document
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
    PrintSystemStatus printSystem; // the print system's answer to the copy that failed
    int mupdfError = 0;            // MuPDF's error code (FZ_ERROR_*) for a failure of MuPDF's; 0 when none
    QByteArray queue;              // the print-system queue the copies went to; empty for the PDF destination
    QList<int> jobIds;             // the accepted copies' jobs, in copy order
    QString note;                  // said of a document that printed all the same: pages that went as rasters

    bool printed() const { return kind == OutcomeKind::Printed; }
    // Every copy was handed over as a job of the print system that may still be waiting at the printer.
    bool jobsToFollow() const { return printed() && !queue.isEmpty() && !jobIds.isEmpty(); }
    // One line for the user: a short phrase of the kind, then the detail; empty when printed.
    QString reason() const;
};

// What a whole batch came to, carried by its BatchDone event.
struct BatchTotals {
    int printed = 0;
    int failed = 0;
    bool stopped = false; // the batch ended on a stop request; documents after the stop were not tried
    QString outputFolder; // the PDF destination's folder; empty for a print-system queue
};

inline constexpr QEvent::Type WM_PRINT_PROGRESS = static_cast<QEvent::Type>(QEvent::User + 12);

// Posted by the worker to its receiver. A batch posts, for each document i in queue order that it reaches,
// PageDone events (the first with pagesDone 0 as soon as the page count is known) and one DocumentDone
// event, then exactly one BatchDone event with index -1. After a stop, documents not reached get no event.
// A JobFollower posts, for each document handed to it, JobsWaiting events while its jobs wait at the
// printer and then one JobsEnded event.
class PrintProgressEvent : public QEvent {
public:
    enum class Kind { PageDone, DocumentDone, BatchDone, JobsWaiting, JobsEnded };

    PrintProgressEvent(Kind eventKind, int queueIndex, QString path)
        : QEvent(WM_PRINT_PROGRESS), kind(eventKind), index(queueIndex), documentPath(std::move(path)) {}

    Kind kind;
    int index;               // queue index, -1 for BatchDone
    QString documentPath;    // the document the event is about; rows are found by it
    int pagesDone = 0;       // PageDone: pages finished so far
    int pageCount = 0;       // PageDone: pages of the document
    DocumentOutcome outcome; // DocumentDone, JobsEnded (Printed only when every copy's job completed)
    BatchTotals totals;      // BatchDone
    QString printerSays;     // JobsWaiting: what holds the jobs, in a few Chinese words; empty when nothing
    QString printerMessage;  // JobsWaiting: the printer's own message, for a tooltip
};
