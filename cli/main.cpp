// tarnwick-print: one batch through the print worker from the command line. One line per document on
// standard output; progress on standard error when it is a terminal. Exit status 0 when every document
// printed, 1 when any failed, 2 on a usage error.

#include "command_line.h"
#include "engine/print_job.h"
#include "engine/print_worker.h"
#include "platform/file_names.h"
#include "platform/spooler.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

namespace {

void writeTo(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

class BatchReporter : public QObject {
public:
    explicit BatchReporter(int documents)
        : m_documents(documents), m_showProgress(::isatty(STDERR_FILENO) == 1) {}

    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<const PrintProgressEvent*>(event);
        switch (progress->kind) {
        case PrintProgressEvent::Kind::PageDone:
            if (m_showProgress)
                writeTo(stderr, "\r\033[K[" + QByteArray::number(progress->index + 1) + '/' +
                                    QByteArray::number(m_documents) + "] " +
                                    NativeFromPath(progress->documentPath.section(u'/', -1)) + ": " +
                                    QByteArray::number(progress->pagesDone) + '/' +
                                    QByteArray::number(progress->pageCount));
            break;
        case PrintProgressEvent::Kind::DocumentDone: {
            if (m_showProgress)
                writeTo(stderr, "\r\033[K");
            const bool printed = progress->outcome.printed();
            if (!printed)
                ++m_failures;
            const QString status =
                printed ? QStringLiteral("完成") : QStringLiteral("失败：%1").arg(progress->outcome.reason());
            writeTo(stdout, NativeFromPath(progress->documentPath) + '\t' + status.toUtf8() + '\n');
            break;
        }
        case PrintProgressEvent::Kind::BatchDone:
            m_totals = progress->totals;
            QCoreApplication::quit();
            break;
        }
        return true;
    }
    int failures() const { return m_failures; }
    const BatchTotals& totals() const { return m_totals; }

private:
    BatchTotals m_totals;
    int m_documents;
    bool m_showProgress;
    int m_failures = 0;
};

// A destination named on the command line: a queue of that name, or the PDF destination by its label when
// the print system has no queue called so.
PrintDestination namedDestination(const Spooler& spooler, const QString& name) {
    if (name == Spooler::kPdfDestination && !spooler.printerNames().contains(name))
        return PrintDestination::PdfFolder();
    return PrintDestination::Queue(name);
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

    const PrintDestination chosen =
        line.printerGiven ? namedDestination(spooler, line.printer) : spooler.preferredDestination();
    g_printQueue = line.files;
    g_printSettings.copies = line.copies;
    g_printSettings.orientation = line.landscape ? Orientation::Landscape : Orientation::Portrait;
    g_printSettings.printerName = chosen.queue;
    g_printSettings.pdfDestination = chosen.isPdfFolder();

    BatchReporter reporter(int(line.files.size()));
    PrintWorker worker(BatchFromGlobals(), &reporter);
    // Ctrl-C, SIGTERM and SIGHUP stop the batch like a stop button: the copy being sent is withdrawn, the
    // worker returns and removes its scratch folder, and the program ends through the normal path.
    int stoppedBy = 0;
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, [&](int signalNumber) {
        if (stoppedBy == 0)
            stoppedBy = signalNumber;
        worker.requestStop();
    });
    worker.start();
    app.exec();
    worker.waitFor(std::chrono::hours(24));

    // Say where the batch went: the chosen printer may have been the default one.
    const QString destination = chosen.isPdfFolder()
                                    ? QStringLiteral("PDF 文件保存在：%1").arg(spooler.pdfOutputFolder())
                                    : QStringLiteral("打印机：%1").arg(chosen.queue);
    writeTo(stdout, destination.toUtf8() + '\n');
    if (stoppedBy != 0)
        return 128 + stoppedBy;
    return reporter.failures() == 0 ? 0 : 1;
}
