// Speed of printing, stage by stage and end to end to spooled jobs, against `mutool draw` on the same
// pages in the same run; the cost of copies; peak memory of a long document.
//
//   print_bench [--rounds N] [--pages N] [--copies N] [--memory-pages N] [--corpus DIR]
//
// Without CUPS_SERVER it starts a private print server (scripts/print-server.sh) whose queue is stopped,
// so jobs are spooled and not filtered while we measure; without a print server at all it measures the
// PDF destination. Rounds interleave mutool and our runs; medians over rounds are shown.

#include "bench/support/bench_documents.h"
#include "engine/job_document.h"
#include "engine/page_printer.h"
#include "engine/page_rasteriser.h"
#include "engine/print_job.h"
#include "engine/print_worker.h"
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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
        const QString script =
            QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../scripts/print-server.sh"));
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

struct Set {
    QString name;
    QStringList documents;
    int pages = 0;
    std::vector<double> mutool, jobDocument, submit, workerOne, oneThread, workerCopies; // ms per page
    double jobBytesPerPage = 0;
};

int CountPages(const QStringList& documents, const QString& scratch) {
    int pages = 0;
    for (const QString& document : documents) {
        QStringList images;
        pages += RenderDocumentPages(document, scratch, images, 0).pageCount;
        ClearScratchFolder(scratch);
    }
    return pages;
}

double RunWorker(const Set& set, const PrintDestination& printer, int copies) {
    g_printQueue = set.documents;
    Batch batch{set.documents, printer, copies};
    return WallMs([&] { PrintBatch(batch, nullptr); }) / set.pages;
}

double RunMutool(const Set& set, const QString& out) {
    const double ms = WallMs([&] {
        for (const QString& document : set.documents)
            QProcess::execute(QStringLiteral("mutool"),
                              {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                               QStringLiteral("144"), QStringLiteral("-o"),
                               out + QStringLiteral("/out%d.png"), document});
    });
    for (const QString& file : QDir(out).entryList({QStringLiteral("*.png")}))
        QFile::remove(out + QLatin1Char('/') + file);
    return ms / set.pages;
}

// The worker's steps with rendering in the calling thread only.
double RunOneThread(const Set& set, const PrintDestination& printer, const QString& scratch) {
    return WallMs([&] {
               for (const QString& document : set.documents) {
                   QStringList images;
                   RenderDocumentPagesWith(document, scratch, images, 0, {}, RenderMode::OneThread);
                   PrintPageImages(images, printer, 1, Orientation::Portrait, QFileInfo(document).fileName());
                   ClearScratchFolder(scratch);
               }
           }) /
           set.pages;
}

// The job document and its submission, on sheets rendered beforehand.
void RunStages(Set& set, const PrintDestination& printer, const QString& scratch) {
    const Spooler spooler;
    const PrintableArea area = spooler.a4PrintableArea(printer, false);
    double documentMs = 0, submitMs = 0, jobBytes = 0;
    for (const QString& document : set.documents) {
        QStringList images;
        RenderDocumentPages(document, scratch, images, 0);
        const QString job = QDir(scratch).filePath(QStringLiteral("job.pdf"));
        documentMs += WallMs([&] { WriteJobDocument(images, area, job); });
        jobBytes += double(QFileInfo(job).size());
        submitMs += WallMs([&] {
            spooler.submitPdf(printer, QStringLiteral("Print Window"), job, false, QStringLiteral("bench"));
        });
        QFile::remove(job);
        ClearScratchFolder(scratch);
    }
    set.jobDocument.push_back(documentMs / set.pages);
    set.jobBytesPerPage = jobBytes / set.pages;
    set.submit.push_back(submitMs / set.pages);
}

// Peak resident memory of one batch of one document, in a child process of its own.
long PeakMemoryKb(const QString& document, const PrintDestination& printer) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        PrintBatch(Batch{{document}, printer, 1}, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void Report(const Set& set, int copies) {
    const double mutool = Median(set.mutool);
    std::printf("\n== %s: %d pages, %zu rounds (wall time)\n", qPrintable(set.name), set.pages,
                set.mutool.size());
    std::printf("%-44s %9s %9s %9s\n", "", "ms/page", "pages/s", "x mutool");
    const auto line = [&](const QString& name, const std::vector<double>& values) {
        const double ms = Median(values);
        std::printf("%-44s %9.1f %9.2f %9.2f\n", qPrintable(name), ms, ms > 0 ? 1000 / ms : 0,
                    mutool > 0 ? ms / mutool : 0);
    };
    line(QStringLiteral("mutool draw -q -r 144 -o out%d.png"), set.mutool);
    line(QStringLiteral("stage: job document"), set.jobDocument);
    line(QStringLiteral("stage: submit one copy"), set.submit);
    line(QStringLiteral("end to end, rendering in one thread"), set.oneThread);
    line(QStringLiteral("end to end, PrintBatch (pipelined)"), set.workerOne);
    line(QStringLiteral("end to end, PrintBatch, %1 copies").arg(copies), set.workerCopies);
    std::printf("job document: %.0f kB a page\n", set.jobBytesPerPage / 1024);
    std::printf("%d copies cost %.2fx one copy\n", copies, Median(set.workerCopies) / Median(set.workerOne));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 3, pages = 50, copies = 10, memoryPages = 200;
    QString corpus = QStringLiteral(TARNWICK_CORPUS);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--pages"))
            pages = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--copies"))
            copies = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--memory-pages"))
            memoryPages = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--corpus"))
            corpus = args[i + 1];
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
    std::printf("destination: %s%s\n",
                qPrintable(printer.isPdfFolder() ? Spooler::kPdfDestination : printer.queue),
                server.ours() ? " (private print server, queue stopped)" : "");

    const QString longDocument = work.filePath(QStringLiteral("long.pdf"));
    WriteFile(longDocument, MakeDocument(memoryPages));
    const long peakKb = PeakMemoryKb(longDocument, printer);
    cleanUp();

    std::vector<Set> sets(1);
    sets[0].name = QStringLiteral("generated document");
    sets[0].documents = {work.filePath(QStringLiteral("generated.pdf"))};
    WriteFile(sets[0].documents[0], MakeDocument(pages));
    QStringList corpusFiles;
    for (const QString& name : QDir(corpus).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        corpusFiles << QDir(corpus).filePath(name);
    if (!corpusFiles.isEmpty())
        sets.push_back({QStringLiteral("corpus ") + corpus, corpusFiles, 0, {}, {}, {}, {}, {}, {}});

    for (Set& set : sets) {
        set.pages = CountPages(set.documents, scratch);
        for (int round = 0; round < rounds; ++round) {
            set.mutool.push_back(RunMutool(set, mutoolOut));
            RunStages(set, printer, scratch);
            cleanUp();
            set.oneThread.push_back(RunOneThread(set, printer, scratch));
            cleanUp();
            set.workerOne.push_back(RunWorker(set, printer, 1));
            cleanUp();
            set.workerCopies.push_back(RunWorker(set, printer, copies));
            cleanUp();
        }
        Report(set, copies);
    }
    std::printf("\npeak memory, one batch of a %d-page document: %.1f MB (maxrss)\n", memoryPages,
                peakKb / 1024.0);
    return 0;
}
