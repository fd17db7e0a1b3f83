// tarnwick-print: one batch through the print worker from the command line. One line per document on
// standard output, documents a stop kept the batch from included; progress on standard error when it is a
// terminal. Exit status 0 when every document printed, 1 when any did not, 2 on a usage error (an option
// the printer does not support among them), 3 when none failed but jobs still waited at the printer when
// the wait ended, 128 + the signal's number when a signal stopped the batch.

#include "command_line.h"
#include "document_report.h"
#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/common/page_memory_budget.h"
#include "engine/followup/job_follower.h"
#include "engine/render_client/render_process.h"
#include "engine/worker/print_worker.h"
#include "platform/file_names.h"
#include "platform/last_resort_exit.h"
#include "platform/spooler.h"
#include "platform/termination_signals.h"
#include "program_identity.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

void writeTo(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A stable name of the outcome's kind for scripts.
QString reasonKind(const DocumentOutcome& outcome) {
    switch (outcome.kind) {
    case OutcomeKind::Printed:
        return QStringLiteral("none");
    case OutcomeKind::CannotOpen:
        return QStringLiteral("cannot_open");
    case OutcomeKind::NotRegularFile:
        return QStringLiteral("not_regular_file");
    case OutcomeKind::NoPrintablePage:
        return QStringLiteral("no_pages");
    case OutcomeKind::PageFailed:
        return outcome.pageTimedOut ? QStringLiteral("page_timed_out") : QStringLiteral("page_failed");
    case OutcomeKind::PrinterRefused:
        return QStringLiteral("printer_refused");
    case OutcomeKind::PrinterUnreachable:
        return QStringLiteral("printer_unreachable");
    case OutcomeKind::OutputNotWritable:
        return QStringLiteral("output_not_writable");
    case OutcomeKind::ScratchFolderFailed:
        return QStringLiteral("scratch_folder_failed");
    case OutcomeKind::JobAborted:
        return QStringLiteral("job_aborted");
    case OutcomeKind::JobCanceled:
        return QStringLiteral("job_canceled");
    case OutcomeKind::CopiesOutOfRange:
        return QStringLiteral("copies_out_of_range");
    case OutcomeKind::Stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("unknown");
}

DocumentReport reportFor(const PrintProgressEvent& event, const QByteArray& givenPath) {
    const DocumentOutcome& outcome = event.outcome;
    DocumentReport report;
    report.givenPath = givenPath;
    report.path = NativeFromPath(event.documentPath);
    report.outcome = outcome.printed()                      ? ReportOutcome::Printed
                     : outcome.kind == OutcomeKind::Stopped ? ReportOutcome::Stopped
                                                            : ReportOutcome::Failed;
    report.reasonKind = reasonKind(outcome);
    report.reason = outcome.reason();
    report.pages = outcome.pageCount;
    report.pagesRendered = outcome.pagesRendered;
    report.copiesRequested = outcome.copiesRequested;
    report.copiesAccepted = outcome.copiesAccepted;
    if (outcome.printSystem.hasIpp()) {
        report.ippStatus = outcome.printSystem.ippName();
        report.ippStatusCode = outcome.printSystem.ipp;
    }
    if (outcome.printSystem.hasHttp())
        report.httpStatus = outcome.printSystem.http;
    return report;
}

// A document the batch never reached because it was stopped first.
DocumentReport unreachedReport(const QString& path, const QByteArray& givenPath, int copies) {
    DocumentReport report;
    report.givenPath = givenPath;
    report.path = NativeFromPath(path);
    report.outcome = ReportOutcome::Stopped;
    report.reasonKind = QStringLiteral("stopped");
    report.reason = QStringLiteral("已停止");
    report.copiesRequested = copies;
    return report;
}

// Writes each document's line as soon as its end is known: when the batch is done with it, or, for jobs
// handed to the print system, when the follower says they have ended.
class BatchReporter : public QObject {
public:
    BatchReporter(const Batch& batch, const QByteArrayList& givenFiles, bool json)
        : m_batch(batch), m_givenFiles(givenFiles), m_states(batch.documents.size(), State::Open),
          m_says(batch.documents.size()), m_jobs(batch.documents.size()), m_json(json),
          m_showProgress(::isatty(STDERR_FILENO) == 1), m_outputIsTerminal(::isatty(STDOUT_FILENO) == 1) {}

    // Jobs go to the follower, and their lines wait for it; without one, accepted documents read 已送出.
    void setFollower(JobFollower* follower) { m_follower = follower; }

    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<const PrintProgressEvent*>(event);
        const int index = progress->index;
        switch (progress->kind) {
        case PrintProgressEvent::Kind::PageDone:
            if (m_showProgress)
                writeTo(stderr,
                        "\r\033[K[" + QByteArray::number(index + 1) + '/' +
                            QByteArray::number(m_batch.documents.size()) + "] " +
                            EscapeForLine(NativeFromPath(progress->documentPath.section(u'/', -1)), true) +
                            ": " + QByteArray::number(progress->pagesDone) + '/' +
                            QByteArray::number(progress->pageCount));
            break;
        case PrintProgressEvent::Kind::DocumentDone: {
            if (m_showProgress)
                writeTo(stderr, "\r\033[K");
            if (!known(index))
                break;
            const DocumentOutcome& outcome = progress->outcome;
            m_jobs[index] = outcome.jobIds;
            if (outcome.jobsToFollow() && m_follower) {
                m_states[index] = State::Following;
                m_follower->follow(index, progress->documentPath, outcome);
                break;
            }
            DocumentReport report = reportFor(*progress, m_givenFiles.value(index));
            if (outcome.jobsToFollow())
                report.outcome = ReportOutcome::Submitted;
            finish(index, report);
            break;
        }
        case PrintProgressEvent::Kind::JobsWaiting:
            if (known(index))
                m_says[index] =
                    progress->printerMessage.isEmpty() || progress->printerSays.isEmpty()
                        ? progress->printerSays
                        : QStringLiteral("%1（%2）").arg(progress->printerSays, progress->printerMessage);
            break;
        case PrintProgressEvent::Kind::JobsEnded:
            if (known(index) && m_states[index] == State::Following)
                finish(index, reportFor(*progress, m_givenFiles.value(index)));
            break;
        case PrintProgressEvent::Kind::BatchDone:
            m_batchDone = true;
            reportUnreached();
            if (onBatchDone)
                onBatchDone();
            break;
        }
        if (m_batchDone && !m_states.contains(State::Following))
            QCoreApplication::quit();
        return true;
    }

    // Called when the batch has handed over its last document.
    std::function<void()> onBatchDone;
    int notPrinted() const { return m_notPrinted; }
    int pending() const { return m_pending; }

    // Every document gets its line: those a stop kept the batch from say so.
    void reportUnreached() {
        for (qsizetype i = 0; i < m_states.size(); ++i) {
            if (m_states[i] == State::Open)
                finish(int(i), unreachedReport(m_batch.documents[i], m_givenFiles.value(i), m_batch.copies));
        }
    }

    // The wait for the print system ended first: documents whose jobs still wait say so and what holds them.
    void reportStillWaiting(bool stopped) {
        for (qsizetype i = 0; i < m_states.size(); ++i) {
            if (m_states[i] != State::Following)
                continue;
            DocumentReport report =
                unreachedReport(m_batch.documents[i], m_givenFiles.value(i), m_batch.copies);
            report.jobIds = m_jobs[i];
            if (!stopped) {
                report.outcome = ReportOutcome::Pending;
                report.reasonKind = QStringLiteral("none");
                report.reason.clear();
                report.printerSays = m_says[i];
                report.copiesAccepted = int(m_jobs[i].size());
            }
            finish(int(i), report);
        }
    }

private:
    enum class State { Open, Following, Reported };

    bool known(int index) const { return index >= 0 && index < m_states.size(); }

    void finish(int index, const DocumentReport& report) {
        m_states[index] = State::Reported;
        DocumentReport written = report;
        if (written.jobIds.isEmpty())
            written.jobIds = m_jobs[index];
        if (written.outcome == ReportOutcome::Pending)
            ++m_pending;
        else if (written.outcome != ReportOutcome::Printed && written.outcome != ReportOutcome::Submitted)
            ++m_notPrinted;
        writeTo(stdout, m_json ? FormatReportJson(written) : FormatReportLine(written, m_outputIsTerminal));
    }

    const Batch& m_batch;
    QByteArrayList m_givenFiles;
    QList<State> m_states; // by queue index
    QStringList m_says;    // by queue index: what holds its jobs, as last heard
    QList<QList<int>> m_jobs;
    JobFollower* m_follower = nullptr;
    bool m_json;
    bool m_showProgress;
    bool m_outputIsTerminal;
    bool m_batchDone = false;
    int m_notPrinted = 0; // documents failed or stopped
    int m_pending = 0;    // documents whose jobs still waited when the wait ended
};

// A destination named on the command line: a queue of that name, or the PDF destination by its label when
// the print system has no queue called so.
PrintDestination namedDestination(const Spooler& spooler, const QString& name) {
    if (name == Spooler::kPdfDestination && !spooler.printerNames().contains(name))
        return PrintDestination::PdfFolder();
    return PrintDestination::Queue(name);
}

// The destination of the batch. Nothing named: the preferred one, said aloud when the print system cannot
// be reached and the batch goes to PDF files instead. An empty name: the print system's default printer,
// resolved now so the batch and its last line agree.
PrintDestination destinationFor(const CommandLine& line, const Spooler& spooler) {
    if (line.printerGiven)
        return line.printer.isEmpty() ? PrintDestination::Queue(spooler.defaultPrinterName())
                                      : namedDestination(spooler, line.printer);
    QString why;
    if (!spooler.reachable(&why)) {
        writeTo(stderr,
                "tarnwick-print: " + why.toUtf8() + "; 改用 " + Spooler::kPdfDestination.toUtf8() + '\n');
        return PrintDestination::PdfFolder();
    }
    return spooler.preferredDestination();
}

// Names the values an option may take at the destination, as the command line spells them.
template <typename Value> QString supportedValues(const QList<Value>& values, QByteArray (*keyword)(Value)) {
    QStringList names;
    for (Value value : values)
        names << QString::fromUtf8(keyword(value));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// An option the destination does not support is a usage error naming what it does support; empty when
// every option given is supported, or the destination cannot be asked (the batch then says why it fails).
QString unsupportedOption(const JobOptions& options, const PrintDestination& destination,
                          const Spooler& spooler) {
    if (options == JobOptions{})
        return {};
    const std::optional<PrinterOptions> offered = spooler.printerOptions(destination);
    if (!offered)
        return {};
    const QString name = destination.isPdfFolder() ? Spooler::kPdfDestination : destination.queue;
    const auto refusal = [&](const char* option, const QByteArray& value, const QString& supported) {
        return QStringLiteral("\"%1\" does not support %2 %3; it supports: %4")
            .arg(name, QString::fromLatin1(option), QString::fromUtf8(value), supported);
    };
    if (options.sides != Sides::QueueDefault && !offered->sides.contains(options.sides))
        return refusal("--sides", SidesKeyword(options.sides),
                       supportedValues(offered->sides, &SidesKeyword));
    if (options.color != ColorMode::QueueDefault && !offered->colors.contains(options.color))
        return refusal("--color", ColorModeKeyword(options.color),
                       supportedValues(offered->colors, &ColorModeKeyword));
    return {};
}

} // namespace

// From a stop (a termination signal) to the program's end, whatever the print server does: the loop waits
// for the batch's end so long, then the batch's thread gets the rest.
constexpr std::chrono::milliseconds kStopBound{2000};
constexpr std::chrono::milliseconds kLastJoin{500};

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.isEmpty()) {
        writeTo(stderr, "tarnwick-print: " + line.error.toUtf8() + '\n' + kUsage);
        return 2;
    }
    if (line.help) {
        writeTo(stdout, QByteArray(kUsage) + kHelp);
        return 0;
    }
    if (line.version) {
        writeTo(stdout, "tarnwick-print " TARNWICK_VERSION "\n");
        return 0;
    }
    // The render processes load while this program starts and asks the print system: one a document, as
    // many as will draw at once.
    PrestartRenderProcesses(int(line.files.size()), RenderProcessAddressSpace(DefaultPageMemoryBudget()));
    QCoreApplication app(argc, argv);
    const Spooler spooler;
    if (line.listPrinters) {
        for (const QString& name : spooler.destinations())
            writeTo(stdout, name.toUtf8() + '\n');
        return 0;
    }

    const PrintDestination chosen = destinationFor(line, spooler);
    if (const QString refused = unsupportedOption(line.options, chosen, spooler); !refused.isEmpty()) {
        writeTo(stderr, "tarnwick-print: " + refused.toUtf8() + '\n' + kUsage);
        return 2;
    }
    Batch batch;
    batch.documents = line.files;
    batch.destination = chosen;
    batch.copies = line.copies;
    batch.orientation = line.landscape ? Orientation::Landscape : Orientation::Portrait;
    batch.pageTimeout = line.pageTimeout;
    batch.quality = line.quality;
    batch.options = line.options;

    BatchReporter reporter(batch, line.givenFiles, line.json);
    std::optional<JobFollower> follower;
    if (line.wait && !chosen.isPdfFolder()) {
        follower.emplace(&reporter);
        reporter.setFollower(&*follower);
    }
    // The jobs are waited for so long after the last document has been handed over.
    QTimer waitBound;
    waitBound.setSingleShot(true);
    QObject::connect(&waitBound, &QTimer::timeout, &app, &QCoreApplication::quit);
    // A command run in a terminal or a script is the work its user is waiting for: it runs at the priority
    // it was started with, as other command-line tools do, not in the window's background.
    PrintWorker worker(batch, &reporter, WorkerPriority::AsStarted);
    // Ctrl-C, SIGTERM and SIGHUP stop the batch like a stop button: the copy being sent is withdrawn, the
    // worker returns and removes its scratch folder, and the program ends through the normal path.
    int stoppedBy = 0;
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, [&](int signalNumber) {
        if (stoppedBy == 0)
            stoppedBy = signalNumber;
        worker.requestStop();
        // Stopping withdraws this batch's jobs that have not printed yet, as the window's stop does.
        if (follower)
            follower->cancelAll();
        // The batch answers a stop at once, whatever the print server does; should it not, the program
        // still ends within the bound.
        QTimer::singleShot(kStopBound - kLastJoin, &app, &QCoreApplication::quit);
    });
    reporter.onBatchDone = [&] {
        if (stoppedBy == 0)
            waitBound.start(line.waitTimeout);
    };
    worker.start();
    app.exec();
    // Without a stop the loop ends on the batch's end, its last act; with one, the bound has passed.
    if (!worker.waitFor(kLastJoin)) {
        reporter.reportStillWaiting(true);
        reporter.reportUnreached();
        LastResortExit("tarnwick-print: 批处理未能及时停止，程序直接结束");
    }
    reporter.reportStillWaiting(stoppedBy != 0);
    follower.reset();

    // Say where the batch went: the chosen printer may have been the default one. Scripts reading JSON
    // get only the documents' objects on standard output.
    const QString destination =
        chosen.isPdfFolder()
            ? QStringLiteral("PDF 文件保存在：%1").arg(spooler.pdfOutputFolder())
            : QStringLiteral("打印机：%1")
                  .arg(chosen.queue.isEmpty() ? QStringLiteral("打印系统没有默认打印机") : chosen.queue);
    writeTo(line.json ? stderr : stdout, EscapeForLine(destination.toUtf8(), true) + '\n');
    if (stoppedBy != 0)
        return 128 + stoppedBy;
    if (reporter.notPrinted() > 0)
        return 1;
    return reporter.pending() > 0 ? 3 : 0;
}
