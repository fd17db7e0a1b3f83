#include "engine/jobs/page_printer.h"

#include "engine/jobs/job_document.h"
#include "platform/file_names.h"
#include "platform/reason_text.h"
#include "platform/spooler.h"
#include "platform/system_message.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kJobTitle = QStringLiteral("Print Window");

// A job document file beside the sheets, removed when the document has been sent.
class JobFile {
public:
    explicit JobFile(const QString& folder) {
        QByteArray pattern = NativeFromPath(folder) + "/job-XXXXXX.pdf";
        const int fd = ::mkstemps(pattern.data(), 4);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        ::close(fd);
        m_native = pattern;
        m_path = PathFromNative(pattern);
    }
    ~JobFile() {
        if (!m_native.isEmpty())
            ::unlink(m_native.constData());
    }
    JobFile(const JobFile&) = delete;
    JobFile& operator=(const JobFile&) = delete;

    const QString& path() const { return m_path; }
    int error() const { return m_error; }

private:
    QByteArray m_native;
    QString m_path;
    int m_error = 0;
};

OutcomeKind kindOf(SpoolFailure failure) {
    switch (failure) {
    case SpoolFailure::None:
        return OutcomeKind::Printed;
    case SpoolFailure::Refused:
        return OutcomeKind::PrinterRefused;
    case SpoolFailure::Unreachable:
        return OutcomeKind::PrinterUnreachable;
    case SpoolFailure::OutputNotWritable:
        return OutcomeKind::OutputNotWritable;
    case SpoolFailure::Stopped:
        return OutcomeKind::Stopped;
    case SpoolFailure::UnreadableDocument:
        break; // our own job document in the scratch folder
    }
    return OutcomeKind::JobDocumentFailed;
}

// The jobs of one copy: runs of job pages on the same paper, each with its page-ranges when there is more
// than one. The PDF destination writes the whole document once, its pages each of their own size.
QList<JobMedia> jobsOfCopy(const JobPaper& paper, const PrintTarget& target, int pagesWritten) {
    QList<JobMedia> jobs;
    const MediaSize a4{kDefaultMediaName, kA4Width, kA4Height};
    if (paper.media.isEmpty() || target.destination.isPdfFolder() || pagesWritten != paper.media.size()) {
        jobs << JobMedia{paper.media.isEmpty() ? a4 : paper.media.first(), paper.tray, {}};
        return jobs;
    }
    int first = 0;
    for (int page = 1; page <= int(paper.media.size()); ++page) {
        if (page < int(paper.media.size()) && paper.media[page].name == paper.media[first].name)
            continue;
        jobs << JobMedia{paper.media[first], paper.tray,
                         QByteArray::number(first + 1) + '-' + QByteArray::number(page)};
        first = page;
    }
    if (jobs.size() == 1)
        jobs.first().pageRanges.clear();
    return jobs;
}

// Sends the job document once per copy, adding what became of the copies to outcome.
void sendJobDocument(const QString& jobPath, const PrintTarget& target, int copies,
                     const QString& documentName, const StopRequest* stop, PagePrintOutcome& outcome,
                     const JobPaper& paper, int pagesWritten) {
    // The PDF destination names its files one after another; a print queue takes copies side by side.
    const int connections = target.destination.isPdfFolder() ? 1 : kCopyConnections;
    const QList<JobMedia> runs = jobsOfCopy(paper, target, pagesWritten);
    std::mutex runsMutex;
    std::vector<QList<int>> runJobs(size_t(std::max(copies, 0)));
    QMap<int, QByteArray> uuids;
    const PagePrintOutcome sent = SendCopies(
        copies, stop,
        [&](int copy) {
            const Spooler spooler = target.spooler; // its own, for the thread this copy goes from
            SpoolResult result;
            for (const JobMedia& run : runs) {
                result = SubmitWhenThereIsRoom(
                    [&](Upload upload) {
                        return spooler.submitPdf(
                            target.destination, kJobTitle, jobPath, target.orientation, documentName,
                            [stop] { return !StopRequested(stop); }, target.options, run, upload);
                    },
                    stop, target.roomBound, target.foundFull.get(), target.waitingForRoom);
                if (!result.accepted)
                    break;
                const std::lock_guard lock(runsMutex);
                runJobs[size_t(copy - 1)] << result.jobId;
                if (!result.jobUuid.isEmpty())
                    uuids.insert(result.jobId, result.jobUuid);
            }
            return result;
        },
        connections);
    outcome.copiesAccepted = sent.copiesAccepted;
    outcome.jobsPerCopy = int(runs.size());
    outcome.jobIds.clear();
    for (const QList<int>& jobs : runJobs)
        for (const int job : jobs)
            if (job != 0)
                outcome.jobIds << job;
    outcome.jobUuids = uuids;
    outcome.outputFiles = sent.outputFiles;
    outcome.copiesMaybeArrived = sent.copiesMaybeArrived;
    if (sent.failure != OutcomeKind::Printed) {
        outcome.failure = sent.failure;
        outcome.detail = sent.detail;
        outcome.failedCopy = sent.failedCopy;
        outcome.printSystem = sent.printSystem;
    }
}

} // namespace

PrintTarget AskPrintTarget(const PrintDestination& destination, Orientation orientation,
                           const StopRequest* stop) {
    PrintTarget target;
    target.destination = destination;
    target.orientation = orientation;
    // Every exchange of the batch with the print system ends at once on a stop.
    target.spooler = Spooler([stop] { return StopRequested(stop); });
    target.area = target.spooler.a4PrintableArea(destination, orientation, &target.unknown);
    if (target.unknown.failure == SpoolFailure::None)
        target.offered =
            target.spooler.printerOptions(destination, nullptr, &target.unknown).value_or(PrinterOptions{});
    return target;
}

PagePrintOutcome PrintPageImages(const QStringList& pageImages, const PrintDestination& destination,
                                 int copies, Orientation orientation, const QString& documentName,
                                 const StopRequest* stop) {
    if (pageImages.isEmpty() || copies < 1)
        return {};
    return PrintSheets(pageImages, AskPrintTarget(destination, orientation, stop), copies, documentName,
                       stop);
}

PagePrintOutcome PrintSheets(const QStringList& pageImages, const PrintTarget& target, int copies,
                             const QString& documentName, const StopRequest* stop, const JobPaper& paper) {
    PagePrintOutcome outcome;
    if (pageImages.isEmpty() || copies < 1)
        return outcome;
    const auto fail = [&](OutcomeKind kind, QString detail, int copy = 0) {
        outcome.failure = kind;
        outcome.detail = std::move(detail);
        outcome.failedCopy = copy;
        return outcome;
    };

    if (target.unknown.failure != SpoolFailure::None) {
        outcome.printSystem = target.unknown.status;
        return fail(kindOf(target.unknown.failure), target.unknown.message, 1);
    }

    JobFile jobFile(!paper.folder.isEmpty() ? paper.folder : QFileInfo(pageImages.first()).path());
    if (jobFile.path().isEmpty())
        return fail(OutcomeKind::JobDocumentFailed, SystemMessage(jobFile.error()));
    // The PDF destination has no printer to leave colour out: its pages are made grey.
    const bool grey = target.destination.isPdfFolder() && target.options.color == ColorMode::Monochrome;
    const JobDocumentResult document =
        !paper.sides.isEmpty()
            ? WriteJobDocument(pageImages, paper.sides, paper.areas, paper.border, jobFile.path(), grey)
        : paper.areas.size() == pageImages.size()
            ? WriteJobDocument(pageImages, paper.areas, jobFile.path(), grey)
            : WriteJobDocument(pageImages, target.area, jobFile.path(), grey);
    outcome.missingPages = document.unreadableSheets;
    if (!document.error.isEmpty())
        return fail(OutcomeKind::JobDocumentFailed, document.error);
    // A job with no page would only waste a sheet of paper on some printers.
    if (document.pagesWritten == 0)
        return fail(OutcomeKind::NoPrintablePage, QStringLiteral("没有可读取的页面图像"));
    if (!outcome.missingPages.isEmpty()) {
        outcome.failure = OutcomeKind::PageFailed;
        outcome.detail = QStringLiteral("第 %1 张页面图像无法读取").arg(PageNumberList(outcome.missingPages));
    }

    // A sheet that could not be read shifts the pages after it: its job then goes as one.
    sendJobDocument(jobFile.path(), target, copies, documentName, stop, outcome, paper,
                    outcome.missingPages.isEmpty() ? document.pagesWritten : -1);
    return outcome;
}

PagePrintOutcome PrintJobDocument(const QString& jobPath, const PrintTarget& target, int copies,
                                  const QString& documentName, const StopRequest* stop,
                                  const JobPaper& paper) {
    PagePrintOutcome outcome;
    if (copies < 1)
        return outcome;
    if (target.unknown.failure != SpoolFailure::None) {
        outcome.printSystem = target.unknown.status;
        outcome.failure = kindOf(target.unknown.failure);
        outcome.detail = target.unknown.message;
        outcome.failedCopy = 1;
        return outcome;
    }
    sendJobDocument(jobPath, target, copies, documentName, stop, outcome, paper, int(paper.media.size()));
    return outcome;
}

bool QueueIsFull(const SpoolResult& result) {
    return result.failure == SpoolFailure::Refused &&
           (result.status.tooManyJobs() ||
            result.message.contains(QLatin1String("too many"), Qt::CaseInsensitive));
}

SpoolResult SubmitWhenThereIsRoom(const std::function<SpoolResult(Upload)>& submit, const StopRequest* stop,
                                  std::chrono::milliseconds bound, std::atomic<bool>* foundFull,
                                  const std::function<void()>& waiting) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::chrono::milliseconds pause{200};
    bool said = false;
    for (;;) {
        // A batch that filled the print system once fills it again with each next document: from then on it
        // asks for the job before it sends the document, at the cost of one more exchange per copy.
        const Upload upload =
            foundFull && foundFull->load() ? Upload::AfterTheJobIsMade : Upload::WithTheRequest;
        SpoolResult result = submit(upload);
        if (!QueueIsFull(result))
            return result;
        if (foundFull)
            foundFull->store(true);
        if (!said && waiting) {
            waiting();
            said = true;
        }
        if (std::chrono::steady_clock::now() + pause > deadline)
            return result;
        // The batch's earlier jobs make room as they end: wait a little longer each time, yielding to a stop.
        for (auto waited = std::chrono::milliseconds::zero(); waited < pause; waited += kStopCheckPause) {
            if (StopRequested(stop)) {
                SpoolResult stopped;
                stopped.failure = SpoolFailure::Stopped;
                return stopped;
            }
            std::this_thread::sleep_for(kStopCheckPause);
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
}

PagePrintOutcome SendCopies(int copies, const StopRequest* stop,
                            const std::function<SpoolResult(int copy)>& sendCopy, int connections) {
    std::mutex mutex;
    PagePrintOutcome outcome;
    std::vector<int> jobs(size_t(std::max(copies, 0)), 0);
    int next = 1;
    bool ended = false; // a copy failed or a stop came: no copy starts any more
    const auto record = [&](int copy, OutcomeKind failure, QString detail, PrintSystemStatus status = {}) {
        ended = true;
        if (outcome.failedCopy == 0 || copy < outcome.failedCopy) {
            outcome.failure = failure;
            outcome.detail = std::move(detail);
            outcome.failedCopy = copy;
            outcome.printSystem = status;
        }
    };
    const auto sendAll = [&] {
        std::unique_lock lock(mutex);
        while (!ended && next <= copies) {
            const int copy = next++;
            if (StopRequested(stop)) {
                record(copy, OutcomeKind::Stopped, {});
                break;
            }
            lock.unlock();
            const SpoolResult sent = sendCopy(copy);
            lock.lock();
            if (sent.accepted) {
                ++outcome.copiesAccepted;
                jobs[size_t(copy - 1)] = sent.jobId;
                if (!sent.jobUuid.isEmpty())
                    outcome.jobUuids.insert(sent.jobId, sent.jobUuid);
                if (!sent.outputFile.isEmpty())
                    outcome.outputFiles << sent.outputFile;
            } else if (sent.mayHaveArrived) {
                ++outcome.copiesMaybeArrived;
                record(copy, OutcomeKind::Unconfirmed,
                       QStringLiteral("第 %1 份已送到打印系统，却没有得到回答（%2），它可能仍会打印")
                           .arg(copy)
                           .arg(sent.message.isEmpty() ? QStringLiteral("已停止") : sent.message),
                       sent.status);
            } else
                record(copy, kindOf(sent.failure), sent.message, sent.status);
            // Copy 1 goes alone: a printer that refuses the first gets no more, and it finds the queue.
            if (copy == 1)
                break;
        }
    };
    const auto collectJobs = [&] {
        for (int job : jobs) {
            if (job != 0)
                outcome.jobIds << job;
        }
        return outcome;
    };
    sendAll();
    if (connections <= 1) {
        sendAll();
        return collectJobs();
    }
    std::vector<std::thread> helpers;
    const int threads = std::min(connections, copies - 1);
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(sendAll);
    sendAll();
    // Each copy's exchange is bounded and ends at once on a stop, so these joins are too.
    for (std::thread& helper : helpers)
        helper.join();
    return collectJobs();
}
