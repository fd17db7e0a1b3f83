/*
 * Runs a batch on one thread: each document is rendered to page images in a scratch folder, the
 * images are printed, and the folder is emptied before the next document. Progress leaves as
 * posted events: PageDone while a document renders, DocumentDone with its outcome, and a single
 * BatchDone with the totals at the end. PrintWorker runs the same batch on a thread of its own,
 * hands it a stop request to poll, and keeps a flag under a mutex that tells waiters the batch has
 * returned.
 */
#include "print_worker.h"

#include "page_printer.h"
#include "page_rasteriser.h"
#include "platform/file_finder.h"
#include "platform/spooler.h"
#include "platform/thread_priority.h"
#include "print_job.h"
#include "scratch_folder.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Takes ownership of event: Qt's queue deletes it after delivery, and without a receiver it is
// deleted here. Posting works across threads, but the receiver must still exist at the time of the
// call.
void post(QObject* receiver, PrintProgressEvent* event) {
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

// Section -1 is what follows the last slash: "/a/b.pdf" gives "b.pdf", and a path without a slash
// comes back whole.
QString fileName(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

// The document's outcome as far as rendering goes; Printed when every page rendered.
DocumentOutcome renderedOutcome(const RenderOutcome& rendered) {
    DocumentOutcome outcome;
    outcome.pageCount = rendered.pageCount;
    outcome.pagesRendered = rendered.pagesRendered;
    outcome.detail = rendered.error;
    switch (rendered.failure) {
    case RenderFailure::None:
        outcome.kind = OutcomeKind::Printed;
        break;
    case RenderFailure::CannotOpen:
        outcome.kind = OutcomeKind::CannotOpen;
        break;
    case RenderFailure::NotRegularFile:
        outcome.kind = OutcomeKind::NotRegularFile;
        break;
    case RenderFailure::NoPages:
        outcome.kind = OutcomeKind::NoPrintablePage;
        break;
    case RenderFailure::PageFailed:
        outcome.kind = OutcomeKind::PageFailed;
        break;
    // A timeout is a failed page to the receiver; the flag alone tells the two apart.
    case RenderFailure::PageTimedOut:
        outcome.kind = OutcomeKind::PageFailed;
        outcome.pageTimedOut = true;
        break;
    case RenderFailure::Stopped:
        outcome.kind = OutcomeKind::Stopped;
        outcome.detail.clear();
        break;
    }
    return outcome;
}

DocumentOutcome processDocument(const Batch& batch, int index, const QString& scratchFolder,
                                QObject* receiver, const StopRequest* stop) {
    const QString& documentPath = batch.documents.at(index);
    QStringList pageImages;
    RenderLimits limits;
    limits.stop = stop;
    limits.pageTimeout = batch.pageTimeout;
    const RenderOutcome rendered = RenderDocumentPages(
        documentPath, scratchFolder, pageImages, batch.orientation == Orientation::Landscape ? 1 : 0,
        [&](int pagesDone, int pageCount) {
            auto* event = new PrintProgressEvent(PrintProgressEvent::Kind::PageDone, index, documentPath);
            event->pagesDone = pagesDone;
            event->pageCount = pageCount;
            post(receiver, event);
        },
        limits);
    DocumentOutcome outcome = renderedOutcome(rendered);
    outcome.copiesRequested = batch.copies;
    // Pages that rendered before a failing page still print; nothing prints after a stop.
    if (outcome.kind == OutcomeKind::Stopped || pageImages.isEmpty())
        return outcome;

    const PagePrintOutcome printed = PrintPageImages(pageImages, batch.destination, batch.copies,
                                                     batch.orientation, fileName(documentPath), stop);
    outcome.copiesAccepted = printed.copiesAccepted;
    // A print failure replaces the render result when rendering was complete or when a numbered
    // copy failed. If page 5 could not be rendered and copy 2 then fails, the outcome becomes the
    // print failure with failedCopy 2; with failedCopy 0 the render failure stands.
    if (printed.failure != OutcomeKind::Printed &&
        (outcome.kind == OutcomeKind::Printed || printed.failedCopy > 0)) {
        outcome.kind = printed.failure;
        outcome.detail = printed.detail;
        outcome.failedCopy = printed.failedCopy;
        // The flag described the render failure that was just replaced.
        outcome.pageTimedOut = false;
    }
    return outcome;
}

} // namespace

void ClearScratchFolder(const QString& scratchFolder) {
    for (const FoundEntry& entry : FindMatchingEntries(scratchFolder, QStringLiteral("*.png"))) {
        if (!entry.isDirectory)
            QFile::remove(entry.path);
    }
}

void PrintBatch(const Batch& batch, QObject* progressReceiver, const StopRequest* stop) {
    BatchTotals totals;
    if (batch.destination.isPdfFolder())
        totals.outputFolder = Spooler().pdfOutputFolder();
    {
        // Comes before this batch makes its own folder, so the sweep cannot meet it.
        RemoveStaleScratchFolders();
        const ScratchFolder scratch;
        for (qsizetype i = 0; i < batch.documents.size(); ++i) {
            // Documents not reached before a stop get no DocumentDone event and enter neither
            // total.
            if (StopRequested(stop))
                break;
            const int index = int(i);
            DocumentOutcome outcome;
            // Without a scratch folder the loop still goes on, so each document is reported as
            // failed with the reason.
            if (!scratch.isValid()) {
                outcome.kind = OutcomeKind::PageFailed;
                outcome.copiesRequested = batch.copies;
                outcome.detail = QStringLiteral("无法创建临时文件夹：%1").arg(scratch.errorString());
            } else {
                outcome = processDocument(batch, index, scratch.path(), progressReceiver, stop);
                ClearScratchFolder(scratch.path());
            }
            // A document ended by a stop is not counted as failed.
            if (outcome.printed())
                ++totals.printed;
            else if (outcome.kind != OutcomeKind::Stopped)
                ++totals.failed;
            auto* done = new PrintProgressEvent(PrintProgressEvent::Kind::DocumentDone, index,
                                                batch.documents.at(index));
            done->outcome = outcome;
            post(progressReceiver, done);
        }
        // Read after the loop, so a stop that arrives during the last document still marks the
        // batch as stopped.
        totals.stopped = StopRequested(stop);
        // The scratch folder goes before the end is announced: whoever waits for the end finds it gone.
    }
    auto* end = new PrintProgressEvent(PrintProgressEvent::Kind::BatchDone, -1, QString());
    end->totals = totals;
    post(progressReceiver, end);
}

// Returns 0 whatever became of the documents; their outcomes reach the receiver only as events.
unsigned PrintWorkerProc(QObject* progressReceiver) {
    PrintBatch(BatchFromGlobals(), progressReceiver);
    return 0;
}

PrintWorker::PrintWorker(Batch batch, QObject* progressReceiver)
    : m_batch(std::move(batch)), m_receiver(progressReceiver) {}

// Blocks until the batch has wound down: the thread uses m_batch, m_receiver and m_stop, which
// must outlive it.
PrintWorker::~PrintWorker() {
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

// The thread stays joinable until it is joined, so a second call does nothing while the batch
// runs, and also after it has finished but before waitFor has collected it.
void PrintWorker::start() {
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        // Before anything else, so the rendering helper threads started from here inherit it.
        LowerThisThreadPriority();
        PrintBatch(m_batch, m_receiver, &m_stop);
        // Set under the mutex that waitFor holds while it tests the flag, so the notification
        // cannot fall between that test and its sleep.
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_finishedChanged.notify_all();
    });
}

// A worker never started or already joined counts as finished. After false the thread is
// untouched, and the call can be repeated.
bool PrintWorker::waitFor(std::chrono::milliseconds bound) {
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock lock(m_mutex);
        if (!m_finishedChanged.wait_for(lock, bound, [this] { return m_finished; }))
            return false;
    }
    // Only the end of the thread function is left once m_finished is set, so this join hardly adds
    // to the bound.
    m_thread.join();
    return true;
}

// The mutex covers m_finished but not m_thread, so this, start and waitFor belong on one thread.
bool PrintWorker::running() const {
    const std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_finished;
}
