// tarnwick-print: one batch through the print worker from the command line. One line per document on
// standard output, as the batch gives each its final outcome (documents a stop kept the batch from
// included); progress on standard error when it is a terminal. Exit statuses: see ExitStatus.

#include "command_line.h"
#include "document_report.h"
#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/common/page_memory_budget.h"
#include "engine/common/reason_texts.h"
#include "engine/common/render_outcome.h"
#include "engine/render_client/render_process.h"
#include "engine/worker/print_worker.h"
#include "password_source.h"
#include "platform/file_names.h"
#include "platform/last_resort_exit.h"
#include "platform/spooler.h"
#include "platform/termination_signals.h"
#include "program_identity.h"
#include "watch_command.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

void writeTo(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Rendering's log lines quote the document's own bytes: they are escaped as the documents' lines are, so
// a name cannot forge a line or drive the terminal.
void writeFailureLog(const QString& line) {
    writeTo(stderr, EscapeForLine(line.toUtf8(), ::isatty(STDERR_FILENO) == 1) + '\n');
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
    case OutcomeKind::JobDocumentFailed:
        return QStringLiteral("job_document_failed");
    case OutcomeKind::ScratchFolderFailed:
        return QStringLiteral("scratch_folder_failed");
    case OutcomeKind::JobAborted:
        return QStringLiteral("job_aborted");
    case OutcomeKind::JobCanceled:
        return QStringLiteral("job_canceled");
    case OutcomeKind::CopiesOutOfRange:
        return QStringLiteral("copies_out_of_range");
    case OutcomeKind::PagesNotInDocument:
        return QStringLiteral("pages_not_in_document");
    case OutcomeKind::SettingNotSupported:
        return QStringLiteral("setting_not_supported");
    case OutcomeKind::Stopped:
        return QStringLiteral("stopped");
    case OutcomeKind::Unconfirmed:
        return QStringLiteral("unconfirmed");
    case OutcomeKind::PrinterDeleted:
        return QStringLiteral("printer_deleted");
    case OutcomeKind::Pending:
    case OutcomeKind::Submitted:
        return QStringLiteral("none");
    case OutcomeKind::PasswordMissing:
        return QStringLiteral("password_missing");
    case OutcomeKind::PasswordWrong:
        return QStringLiteral("password_wrong");
    }
    return QStringLiteral("unknown");
}

ReportOutcome reportOutcome(const DocumentOutcome& outcome) {
    if (outcome.partlyPrinted())
        return ReportOutcome::PartlyPrinted;
    switch (outcome.kind) {
    case OutcomeKind::Printed:
        return ReportOutcome::Printed;
    case OutcomeKind::Stopped:
        return ReportOutcome::Stopped;
    case OutcomeKind::Unconfirmed:
        return ReportOutcome::Unconfirmed;
    case OutcomeKind::Pending:
        return ReportOutcome::Pending;
    case OutcomeKind::Submitted:
        return ReportOutcome::Submitted;
    default:
        return ReportOutcome::Failed;
    }
}

// What the exit status says, one thing each. The most serious outcome among the documents decides.
enum ExitStatus {
    kAllPrinted = 0,   // every document printed (with --no-wait: every copy handed over)
    kSomeFailed = 1,   // a document failed (printed only in part, too) or was stopped
    kUsageError = 2,   // a bad option or value, no files, an option the printer does not support
    kJobsWaiting = 3,  // none failed, but jobs still waited at the printer when the wait ended
    kUnconfirmed = 4,  // none failed, but the print system could not confirm a document's jobs
    kSignalBase = 128, // + the signal's number: a signal stopped the batch
};
static_assert(kLastResortExitStatus != kJobsWaiting && kLastResortExitStatus != kUnconfirmed &&
              kLastResortExitStatus > kUnconfirmed && kLastResortExitStatus < kSignalBase);

int exitStatusOf(const BatchTotals& totals) {
    if (totals.failed > 0 || totals.stoppedDocuments > 0)
        return kSomeFailed;
    if (totals.unconfirmed > 0)
        return kUnconfirmed;
    if (totals.pending > 0)
        return kJobsWaiting;
    return kAllPrinted;
}

DocumentReport reportFor(const PrintProgressEvent& event, const QByteArray& givenPath) {
    const DocumentOutcome& outcome = event.outcome;
    DocumentReport report;
    report.givenPath = givenPath;
    report.path = NativeFromPath(event.documentPath);
    report.outcome = reportOutcome(outcome);
    report.reasonKind = reasonKind(outcome);
    report.reason = ReasonLine(outcome.reason());
    report.note = outcome.note;
    report.pages = outcome.pageCount;
    report.pagesRendered = outcome.pagesRendered;
    report.copiesRequested = outcome.copiesRequested;
    report.copiesAccepted = outcome.copiesAccepted;
    report.copiesPrinted = outcome.copiesPrinted;
    report.copiesUnconfirmed = outcome.copiesUnconfirmed;
    report.copiesCancelled = outcome.copiesCancelled;
    report.copiesFailed = outcome.copiesFailed;
    report.jobIds = outcome.jobIds;
    // A printed document printed every page it was to print; a partly printed one those before its failing
    // page.
    report.printedPages = outcome.printedPages;
    if (outcome.printed() && !outcome.chosenPages.isEmpty()) {
        report.printedPages = outcome.chosenPages;
    } else if (outcome.printed()) {
        for (int page = 0; page < outcome.pageCount; ++page)
            report.printedPages << page;
    }
    report.failedPages = outcome.failedPages;
    if (outcome.kind == OutcomeKind::Pending)
        report.printerSays =
            outcome.printerMessage.isEmpty() || outcome.printerSays.isEmpty()
                ? outcome.printerSays
                : QStringLiteral("%1（%2）").arg(outcome.printerSays, outcome.printerMessage);
    if (outcome.printSystem.hasIpp()) {
        report.ippStatus = outcome.printSystem.ippName();
        report.ippStatusCode = outcome.printSystem.ipp;
    }
    if (outcome.printSystem.hasHttp())
        report.httpStatus = outcome.printSystem.http;
    return report;
}

// Writes each document's line as the batch gives it its final outcome, and keeps the batch's totals.
class BatchReporter : public QObject {
public:
    BatchReporter(const Batch& batch, const QByteArrayList& givenFiles, bool json)
        : m_batch(batch), m_givenFiles(givenFiles), m_states(batch.documents.size(), State::Open),
          m_handedOver(batch.documents.size()), m_json(json), m_showProgress(::isatty(STDERR_FILENO) == 1),
          m_outputIsTerminal(::isatty(STDOUT_FILENO) == 1) {}

    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<const PrintProgressEvent*>(event);
        const int index = progress->index;
        switch (progress->kind) {
        case PrintProgressEvent::Kind::PageDone:
            if (m_showProgress)
                writeTo(stderr, "\r\033[K" + progressPrefix(*progress) + ": " +
                                    QByteArray::number(progress->pagesDone) + '/' +
                                    QByteArray::number(progress->pageCount));
            break;
        case PrintProgressEvent::Kind::HandedOver:
            if (m_showProgress)
                writeTo(stderr, "\r\033[K");
            if (known(index))
                m_handedOver[index] = progress->outcome;
            break;
        case PrintProgressEvent::Kind::DocumentDone:
            if (m_showProgress)
                writeTo(stderr, "\r\033[K");
            if (known(index) && m_states[index] == State::Open)
                finish(index, reportFor(*progress, m_givenFiles.value(index)));
            break;
        case PrintProgressEvent::Kind::WaitingForRoom:
            if (m_showProgress)
                writeTo(stderr,
                        "\r\033[K" + progressPrefix(*progress) + ": " + WaitingForRoomNotice().toUtf8());
            break;
        case PrintProgressEvent::Kind::JobsWaiting:
        case PrintProgressEvent::Kind::HandOverDone:
        case PrintProgressEvent::Kind::TurnStack: // the command line prints no two-pass ticket
            break;
        case PrintProgressEvent::Kind::BatchDone:
            m_totals = progress->totals;
            m_batchDone = true;
            QCoreApplication::quit();
            break;
        }
        return true;
    }

    // "[2/5] name.pdf": where the progress line is.
    QByteArray progressPrefix(const PrintProgressEvent& progress) const {
        return '[' + QByteArray::number(progress.index + 1) + '/' +
               QByteArray::number(m_batch.documents.size()) + "] " +
               EscapeForLine(NativeFromPath(progress.documentPath.section(u'/', -1)), true);
    }

    bool batchDone() const { return m_batchDone; }
    const BatchTotals& totals() const { return m_totals; }

    // The batch could not be waited for: every document without its line gets one now. Jobs handed over
    // may still print; the others never went.
    void reportCutOff() {
        for (qsizetype i = 0; i < m_states.size(); ++i) {
            if (m_states[i] != State::Open)
                continue;
            PrintProgressEvent cut(PrintProgressEvent::Kind::DocumentDone, int(i), m_batch.documents[i]);
            if (m_handedOver[i]) {
                cut.outcome = *m_handedOver[i];
                cut.outcome.copiesUnconfirmed = cut.outcome.copiesAccepted;
                // A document a page of which did not render failed whatever became of its jobs.
                if (cut.outcome.kind != OutcomeKind::PageFailed) {
                    cut.outcome.kind = OutcomeKind::Unconfirmed;
                    cut.outcome.detail = QStringLiteral("程序被迫结束，无法确认作业是否打印");
                }
            } else {
                cut.outcome.kind = OutcomeKind::Stopped;
                cut.outcome.reached = false;
                cut.outcome.copiesRequested = m_batch.ticketFor(i).copies;
            }
            finish(int(i), reportFor(cut, m_givenFiles.value(i)));
        }
    }

private:
    enum class State { Open, Reported };

    bool known(int index) const { return index >= 0 && index < m_states.size(); }

    void finish(int index, const DocumentReport& report) {
        m_states[index] = State::Reported;
        writeTo(stdout, m_json ? FormatReportJson(report) : FormatReportLine(report, m_outputIsTerminal));
    }

    const Batch& m_batch;
    QByteArrayList m_givenFiles;
    QList<State> m_states;                              // by queue index
    QList<std::optional<DocumentOutcome>> m_handedOver; // by queue index: the jobs it follows
    bool m_json;
    bool m_showProgress;
    bool m_outputIsTerminal;
    bool m_batchDone = false;
    BatchTotals m_totals;
};

// A destination named on the command line: a queue of that name, or the PDF destination by its label when
// the print system has no queue called so.
PrintDestination namedDestination(const Spooler& spooler, const QString& name) {
    if (name == Spooler::kPdfDestination && !spooler.printerNames().contains(name))
        return PrintDestination::PdfFolder();
    return PrintDestination::Queue(name);
}

// The destination of the batch. Nothing named: the preferred one; PDF files instead only when there is no
// print system at all (nothing listens), said aloud. A print system that does not answer in time is said
// aloud too, and the batch then fails each document saying why. An empty name: the print system's default
// printer, resolved now so the batch and its last line agree.
PrintDestination destinationFor(const CommandLine& line, const Spooler& spooler) {
    if (line.printerGiven && !line.printer.isEmpty())
        return namedDestination(spooler, line.printer);
    ExchangeError error;
    const PrinterList list = spooler.printerList(&error);
    if (error.kind == ExchangeError::Kind::Stopped)
        return PrintDestination::Queue(QString()); // a signal came: nothing is tried
    if (error.failed() && error.nothingListens && !line.printerGiven) {
        writeTo(stderr, "tarnwick-print: " + EscapeForLine(error.message.toUtf8(), true) + "; 改用 " +
                            Spooler::kPdfDestination.toUtf8() + '\n');
        return PrintDestination::PdfFolder();
    }
    if (error.failed()) {
        writeTo(stderr, "tarnwick-print: " + EscapeForLine(error.message.toUtf8(), true) + '\n');
        return PrintDestination::Queue(QString());
    }
    if (!list.defaultPrinter.isEmpty() || line.printerGiven)
        return PrintDestination::Queue(list.defaultPrinter);
    return list.printers.isEmpty() ? PrintDestination::PdfFolder()
                                   : PrintDestination::Queue(list.printers.first());
}

// An option (or a batch file's field) the destination does not support is a usage error naming what it does
// support; empty when every ticket can be honoured, or the destination cannot be asked (the batch then says
// why it fails). Asked only when a ticket asks for more than copies, pages, pages a side and quality.
QString unsupportedOption(const CommandLine& line, const PrintDestination& destination,
                          const Spooler& spooler) {
    QList<PrintTicket> tickets{line.ticket};
    for (const std::optional<PrintTicket>& own : line.ownTickets)
        if (own)
            tickets << *own;
    const auto asksThePrinter = [](const PrintTicket& t) {
        return t.options != JobOptions{} || t.paper != PaperChoice{} || !t.tray.isEmpty() || t.imposing.booklet;
    };
    if (std::none_of(tickets.begin(), tickets.end(), asksThePrinter))
        return {};
    const std::optional<PrinterOptions> offered = spooler.printerOptions(destination);
    if (!offered)
        return {};
    const QString name = destination.isPdfFolder() ? Spooler::kPdfDestination : destination.queue;
    for (const PrintTicket& ticket : tickets)
        if (const QString refused = TicketRefusal(ticket, *offered, name); !refused.isEmpty())
            return refused;
    return {};
}

} // namespace

// From a stop (a termination signal) to the program's end, whatever the print server does: the loop waits
// for the batch's end so long, then the batch's thread gets the rest.
constexpr std::chrono::milliseconds kStopBound{2000};
constexpr std::chrono::milliseconds kLastJoin{500};

// A watched folder's settings file comes before the command line's own options, so those win.
CommandLine parseWithFolderSettings(int argc, char** argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.isEmpty() || line.watchFolder.isEmpty())
        return line;
    QByteArrayList arguments{argv[0]};
    if (const QString why = WatchSettingsArguments(line.watchFolder, &arguments); !why.isEmpty()) {
        line.error = why;
        return line;
    }
    for (int i = 1; i < argc; ++i)
        arguments << argv[i];
    std::vector<const char*> pointers;
    for (const QByteArray& argument : arguments)
        pointers.push_back(argument.constData());
    return ParseCommandLine(int(pointers.size()), pointers.data());
}

int main(int argc, char** argv) {
    const CommandLine line = parseWithFolderSettings(argc, argv);
    if (!line.error.isEmpty()) {
        writeTo(stderr, "tarnwick-print: " + line.error.toUtf8() + '\n' + kUsage);
        return kUsageError;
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
    SetFailureLogWriter(&writeFailureLog);
    if (line.report)
        return RunReport(line);
    // From here a signal stops whatever runs: the print system's first answers are waited for too.
    TerminationSignals terminations;
    const Spooler spooler([] { return TerminationSignals::firstReceived() != 0; });
    if (line.listPrinters) {
        for (const QString& name : spooler.destinations())
            writeTo(stdout, name.toUtf8() + '\n');
        return 0;
    }

    const PrintDestination chosen = destinationFor(line, spooler);
    if (const QString refused = unsupportedOption(line, chosen, spooler); !refused.isEmpty()) {
        writeTo(stderr, "tarnwick-print: " + refused.toUtf8() + '\n' + kUsage);
        return kUsageError;
    }
    QString unreadable;
    const std::shared_ptr<DocumentPasswords> passwords =
        ReadPasswords(line.passwordFile, line.passwordFd, &unreadable);
    if (!unreadable.isEmpty()) {
        writeTo(stderr, "tarnwick-print: " + unreadable.toUtf8() + '\n');
        return 2;
    }
    if (!line.watchFolder.isEmpty())
        return RunWatch(line, chosen, terminations, passwords);
    Batch batch;
    batch.documents = line.files;
    batch.destination = chosen;
    batch.orientation = line.landscape ? Orientation::Landscape : Orientation::Portrait;
    batch.pageTimeout = line.pageTimeout;
    batch.ticket = line.ticket;
    batch.ownTickets = line.ownTickets;
    batch.followUp = line.wait ? FollowUp::UntilJobsEnd : FollowUp::HandOverOnly;
    // The jobs are followed so long after the last document has been handed over.
    batch.followUpBound = line.waitTimeout;
    batch.passwords = passwords;

    BatchReporter reporter(batch, line.givenFiles, line.json);
    // A command run in a terminal or a script is the work its user is waiting for: it runs at the priority
    // it was started with, as other command-line tools do, not in the window's background.
    PrintWorker worker(batch, &reporter, WorkerPriority::AsStarted);
    // Ctrl-C, SIGTERM and SIGHUP stop the batch like a stop button: the copy being sent is withdrawn, the
    // batch's jobs that have not printed are withdrawn, the worker returns and removes its scratch folder,
    // and the program ends through the normal path.
    QObject::connect(&terminations, &TerminationSignals::received, [&](int) {
        worker.requestStop();
        // The batch answers a stop at once, whatever the print server does; should it not, the program
        // still ends within the bound.
        QTimer::singleShot(kStopBound - kLastJoin, &app, &QCoreApplication::quit);
    });
    // A signal before the batch began (while the print system was asked) stops it before its first
    // document: every document still gets its line.
    if (TerminationSignals::firstReceived() != 0) {
        worker.requestStop();
        QTimer::singleShot(kStopBound - kLastJoin, &app, &QCoreApplication::quit);
    }
    worker.start();
    app.exec();
    // Without a stop the loop ends on the batch's end, its last act; with one, the bound has passed.
    if (!worker.waitFor(kLastJoin) || !reporter.batchDone()) {
        QCoreApplication::sendPostedEvents(&reporter);
        reporter.reportCutOff();
        LastResortExit("tarnwick-print: 批处理未能及时停止，程序直接结束");
    }

    // Say where the batch went: the chosen printer may have been the default one. Scripts reading JSON
    // get only the documents' objects on standard output.
    const QString destination =
        chosen.isPdfFolder()
            ? QStringLiteral("PDF 文件保存在：%1").arg(spooler.pdfOutputFolder())
            : QStringLiteral("打印机：%1")
                  .arg(chosen.queue.isEmpty() ? QStringLiteral("打印系统没有默认打印机") : chosen.queue);
    writeTo(line.json ? stderr : stdout, EscapeForLine(destination.toUtf8(), true) + '\n');
    if (const int signalNumber = TerminationSignals::firstReceived(); signalNumber != 0)
        return kSignalBase + signalNumber;
    return exitStatusOf(reporter.totals());
}
