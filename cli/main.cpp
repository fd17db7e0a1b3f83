// tarnwick-print: one batch through the print worker from the command line. One line per document on
// standard output; progress on standard error when it is a terminal. Exit status 0 when every document
// printed, 1 when any failed, 2 on a usage error.

#include "command_line.h"
#include "document_report.h"
#include "engine/print_job.h"
#include "engine/print_worker.h"
#include "platform/file_names.h"
#include "platform/spooler.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void writeTo(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The kind of reason, from what the outcome holds.
QString reasonKind(const DocumentOutcome& outcome) {
    if (outcome.printed())
        return QStringLiteral("none");
    if (outcome.pageCount == 0)
        return outcome.renderError.isEmpty() ? QStringLiteral("no_pages") : QStringLiteral("cannot_open");
    if (outcome.pagesRendered < outcome.pageCount || !outcome.renderError.isEmpty())
        return QStringLiteral("page_failed");
    return QStringLiteral("print_failed");
}

DocumentReport reportFor(const PrintProgressEvent& event, const QByteArray& givenPath) {
    const DocumentOutcome& outcome = event.outcome;
    DocumentReport report;
    report.givenPath = givenPath;
    report.path = NativeFromPath(event.documentPath);
    report.printed = outcome.printed();
    report.reasonKind = reasonKind(outcome);
    report.reason = outcome.reason();
    report.pages = outcome.pageCount;
    report.pagesRendered = outcome.pagesRendered;
    report.copiesRequested = outcome.copiesRequested;
    report.copiesAccepted = outcome.copiesAccepted;
    return report;
}

class BatchReporter : public QObject {
public:
    BatchReporter(const QByteArrayList& givenFiles, bool json)
        : m_givenFiles(givenFiles), m_documents(int(givenFiles.size())), m_json(json),
          m_showProgress(::isatty(STDERR_FILENO) == 1), m_outputIsTerminal(::isatty(STDOUT_FILENO) == 1) {}

    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<const PrintProgressEvent*>(event);
        switch (progress->kind) {
        case PrintProgressEvent::Kind::PageDone:
            if (m_showProgress)
                writeTo(stderr,
                        "\r\033[K[" + QByteArray::number(progress->index + 1) + '/' +
                            QByteArray::number(m_documents) + "] " +
                            EscapeForLine(NativeFromPath(progress->documentPath.section(u'/', -1)), true) +
                            ": " + QByteArray::number(progress->pagesDone) + '/' +
                            QByteArray::number(progress->pageCount));
            break;
        case PrintProgressEvent::Kind::DocumentDone: {
            if (m_showProgress)
                writeTo(stderr, "\r\033[K");
            const DocumentReport report = reportFor(*progress, m_givenFiles.value(progress->index));
            if (!report.printed)
                ++m_failures;
            writeTo(stdout, m_json ? FormatReportJson(report) : FormatReportLine(report, m_outputIsTerminal));
            break;
        }
        case PrintProgressEvent::Kind::BatchDone:
            QCoreApplication::quit();
            break;
        }
        return true;
    }
    int failures() const { return m_failures; }

private:
    QByteArrayList m_givenFiles;
    int m_documents;
    bool m_json;
    bool m_showProgress;
    bool m_outputIsTerminal;
    int m_failures = 0;
};

// On Ctrl-C or SIGTERM the sheets of the running document must not stay behind in the temporary folder.
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &number, 1);
}

void discardScratchOnSignals(QObject* parent) {
    if (::pipe(g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        unsigned char number = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(g_signalPipe[0], &number, 1);
        DiscardActiveScratchFolder();
        std::_Exit(128 + number);
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

// The destination of the batch. Nothing named: the preferred one, said aloud when the print system cannot
// be reached and the batch goes to PDF files instead. An empty name: the print system's default printer,
// resolved now so the batch and its last line agree.
QString destinationFor(const CommandLine& line, const Spooler& spooler) {
    if (line.printerGiven)
        return line.printer.isEmpty() ? spooler.defaultPrinterName() : line.printer;
    QString why;
    if (!spooler.reachable(&why)) {
        writeTo(stderr,
                "tarnwick-print: " + why.toUtf8() + "; 改用 " + Spooler::kPdfDestination.toUtf8() + '\n');
        return Spooler::kPdfDestination;
    }
    return spooler.preferredDestination();
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.isEmpty()) {
        writeTo(stderr, "tarnwick-print: " + line.error.toUtf8() + '\n' + kUsage);
        return 2;
    }
    if (line.help) {
        writeTo(stdout, kUsage);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const Spooler spooler;
    if (line.listPrinters) {
        for (const QString& name : spooler.destinations())
            writeTo(stdout, name.toUtf8() + '\n');
        return 0;
    }

    g_printQueue = line.files;
    g_printSettings.copies = line.copies;
    g_printSettings.landscape = line.landscape ? 1 : 0;
    g_printSettings.pageTimeout = line.pageTimeout;
    g_printSettings.printerName = destinationFor(line, spooler);

    BatchReporter reporter(line.givenFiles, line.json);
    discardScratchOnSignals(&app);
    std::unique_ptr<QThread> worker(QThread::create([&reporter] { PrintWorkerProc(&reporter); }));
    worker->start();
    app.exec();
    worker->wait();

    // Say where the batch went: the chosen printer may have been the default one. Scripts reading JSON
    // get only the documents' objects on standard output.
    const QString destination =
        g_printSettings.printerName == Spooler::kPdfDestination
            ? QStringLiteral("PDF 文件保存在：%1").arg(spooler.pdfOutputFolder())
            : QStringLiteral("打印机：%1")
                  .arg(g_printSettings.printerName.isEmpty() ? QStringLiteral("打印系统没有默认打印机")
                                                             : g_printSettings.printerName);
    writeTo(line.json ? stderr : stdout, EscapeForLine(destination.toUtf8(), true) + '\n');
    return reporter.failures() == 0 ? 0 : 1;
}
