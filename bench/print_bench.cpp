// Speed and peak memory of printing end to end (documents to jobs accepted by the print server) against
// `mutool draw -r 144` on the same documents in the same run; the cost of copies; the time to the first job
// of a one-page document; the job document's stage on its own.
//
//   print_bench [--rounds N] [--quick] [--case TEXT] [--copies N] [--corpus DIR] [--program PATH]
//
// Ours is the command-line program (--program, by default the one built with this benchmark), each run a
// child process of its own, as mutool is, so each peak memory (maxrss) is the program's own. Without
// CUPS_SERVER it starts a private print server (scripts/print-server.sh) whose queue is stopped, so jobs are
// spooled and not filtered while we measure; without a print server at all it measures the PDF destination.
// Rounds interleave mutool and our runs (a case of 100 pages or more runs once; the poster pair without
// mutool, which would draw each poster page at full size); medians over rounds are shown.

#include "bench/support/bench_documents.h"
#include "bench/support/bench_runs.h"
#include "engine/job_document.h"
#include "engine/page_rasteriser.h"
#include "engine/print_job.h"
#include "platform/spooler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cups/cups.h>
#include <functional>
#include <vector>

namespace {

double WallMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// A private print server for the run, when none was given; its queue takes jobs but does not print them.
class PrintServer {
public:
    PrintServer() {
        if (!qEnvironmentVariableIsEmpty("CUPS_SERVER"))
            return;
        const QString script = QStringLiteral(TARNWICK_PRINT_SERVER_SCRIPT);
        if (!QFileInfo::exists(script) || !m_root.isValid())
            return;
        QProcess start;
        start.start(QStringLiteral("bash"), {script, QStringLiteral("start"), m_root.path()});
        if (!start.waitForFinished(60000) || start.exitCode() != 0)
            return;
        m_script = script;
        for (const QByteArray& line : start.readAllStandardOutput().split('\n')) {
            const QByteArray assignment = line.mid(line.indexOf(' ') + 1);
            const qsizetype equals = assignment.indexOf('=');
            if (line.startsWith("export ") && equals > 0)
                qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
        }
        m_printer = qEnvironmentVariable("TARNWICK_TEST_PRINTER");
        QProcess::execute(QStringLiteral("cupsdisable"),
                          {QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER"), m_printer});
    }
    ~PrintServer() {
        if (!m_script.isEmpty())
            QProcess::execute(QStringLiteral("bash"), {m_script, QStringLiteral("stop"), m_root.path()});
    }
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    bool ours() const { return !m_script.isEmpty(); }
    QString printer() const { return m_printer; }
    // Our own stopped queue only: spooled jobs would fill the disk over the rounds.
    void purgeJobs() const {
        if (ours())
            cupsCancelJob2(CUPS_HTTP_DEFAULT, m_printer.toUtf8().constData(), CUPS_JOBID_ALL, 1);
    }

private:
    QTemporaryDir m_root;
    QString m_script;
    QString m_printer;
};

// The job document and its submission, on sheets rendered beforehand: ms and bytes a page.
void ReportStages(const BenchCase& c, const PrintDestination& printer, const QString& scratch) {
    const Spooler spooler;
    const PrintableArea area = spooler.a4PrintableArea(printer, Orientation::Portrait);
    double documentMs = 0, submitMs = 0, jobBytes = 0;
    for (const QString& document : c.documents) {
        QStringList images;
        RenderDocumentPages(document, scratch, images, Orientation::Portrait);
        const QString job = QDir(scratch).filePath(QStringLiteral("job.pdf"));
        documentMs += WallMs([&] { WriteJobDocument(images, area, job); });
        jobBytes += double(QFileInfo(job).size());
        submitMs += WallMs([&] {
            spooler.submitPdf(printer, QStringLiteral("Print Window"), job, Orientation::Portrait,
                              QStringLiteral("bench"));
        });
        QFile::remove(job);
        for (const QString& image : images)
            QFile::remove(image);
    }
    std::printf("  stages a page: job document %.1f ms, %.0f kB; submit one copy %.1f ms\n",
                documentMs / c.pages, jobBytes / c.pages / 1024, submitMs / c.pages);
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = MeasureChildIfAsked(argc, argv); measured >= 0)
        return measured;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const BenchOptions options = ReadBenchOptions(args, QStringLiteral(TARNWICK_CORPUS));
    int copies = 10;
    QString program = QStringLiteral(TARNWICK_PRINT_PROGRAM);
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--copies"))
            copies = std::clamp(args[i + 1].toInt(), 1, 300);
        else if (args[i] == QLatin1String("--program"))
            program = args[i + 1];
    }

    QTemporaryDir work;
    const QString scratch = work.filePath(QStringLiteral("scratch"));
    const QString mutoolOut = work.filePath(QStringLiteral("mutool"));
    const QString pdfOutput = work.filePath(QStringLiteral("pdf-output"));
    QDir().mkpath(scratch);
    QDir().mkpath(mutoolOut);

    const PrintServer server;
    const QString named = server.ours() ? server.printer() : qEnvironmentVariable("TARNWICK_TEST_PRINTER");
    const PrintDestination printer =
        named.isEmpty() ? Spooler().preferredDestination() : PrintDestination::Queue(named);
    if (printer.isPdfFolder())
        qputenv("TARNWICK_PDF_OUTPUT", pdfOutput.toUtf8());
    const auto cleanUp = [&] {
        server.purgeJobs();
        QDir(pdfOutput).removeRecursively();
    };
    // The command line knows the PDF destination by its label when no queue is called so.
    const QString printerArgument = printer.isPdfFolder() ? Spooler::kPdfDestination : printer.queue;
    // The jobs sit in a stopped queue: measured to their hand-over, not followed to their end, by a build
    // that follows jobs and so knows --no-wait.
    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    help.waitForFinished(10000);
    const QStringList handOverOnly = help.readAllStandardOutput().contains("--no-wait")
                                         ? QStringList{QStringLiteral("--no-wait")}
                                         : QStringList{};
    const auto print = [&](const QStringList& documents, int n) {
        const ChildRun run = RunChild(program, QStringList{QStringLiteral("-P"), printerArgument,
                                                           QStringLiteral("-n"), QString::number(n)} +
                                                   handOverOnly + documents);
        cleanUp();
        return run;
    };
    std::printf("destination: %s%s\nours: %s, %d round(s)\n", qPrintable(printerArgument),
                server.ours() ? " (private print server, queue stopped)" : "", qPrintable(program),
                options.rounds);

    PrintRatioHeader();
    for (const BenchCase& c : MakeBenchCases(work.path(), options)) {
        std::vector<double> ours, mutool, many;
        double oursPeak = 0, mutoolPeak = 0, manyPeak = 0;
        bool failed = false;
        for (int round = 0; round < RoundsFor(c, options); ++round) {
            const ChildRun m = c.mutool ? RunMutool(c.documents, mutoolOut) : ChildRun{true, 0, 0};
            const ChildRun o = print(c.documents, 1);
            failed = failed || !m.ok || !o.ok;
            if (c.mutool)
                mutool.push_back(m.wallMs);
            ours.push_back(o.wallMs);
            mutoolPeak = std::max(mutoolPeak, m.peakMb);
            oursPeak = std::max(oursPeak, o.peakMb);
            if (c.copies) {
                const ChildRun n = print(c.documents, copies);
                failed = failed || !n.ok;
                many.push_back(n.wallMs);
                manyPeak = std::max(manyPeak, n.peakMb);
            }
        }
        PrintRatioLine(c.name + (failed ? QStringLiteral(" (FAILED)") : QString()), ours, mutool, oursPeak,
                       mutoolPeak, c.pages);
        if (c.copies) {
            PrintRatioLine(QStringLiteral("  %1 copies").arg(copies), many, mutool, manyPeak, mutoolPeak,
                           c.pages);
            std::printf("  %d copies cost %.2fx one copy\n", copies, Median(many) / Median(ours));
            ReportStages(c, printer, scratch);
            cleanUp();
        }
    }

    // One text page: what a user waits for before the printer has the job.
    const QString one = work.filePath(QStringLiteral("first-job.pdf"));
    WriteFile(one, MakeDocument(1));
    std::vector<double> ours, mutool;
    double oursPeak = 0, mutoolPeak = 0;
    for (int round = 0; round < std::max(options.rounds, 3); ++round) {
        const ChildRun m = RunMutool({one}, mutoolOut);
        const ChildRun o = print({one}, 1);
        mutool.push_back(m.wallMs);
        ours.push_back(o.wallMs);
        mutoolPeak = std::max(mutoolPeak, m.peakMb);
        oursPeak = std::max(oursPeak, o.peakMb);
    }
    PrintRatioLine(QStringLiteral("first job accepted, one text page"), ours, mutool, oursPeak, mutoolPeak,
                   1);
    return 0;
}
