// Speed and peak memory of printing end to end (documents to jobs accepted by the print server) against
// `mutool draw -r 144` on the same documents in the same run; the cost of copies; the bytes of the jobs the
// server received against the documents' own; the time to the first job of a one-page document; the job
// document's stage on its own; four pages a side against one in the fine mode. Both print qualities are
// measured in the same run, standard first.
//
//   print_bench [--rounds N] [--quick] [--case TEXT] [--copies N] [--corpus DIR] [--program PATH]
//               [--quality standard|fine|both]
//   print_bench --cores LIST [--against PATH] [--rounds N] [--quick] [--case TEXT] [--program PATH]
//
// With --cores (for example `1,2,4,8,all`) it measures instead how the hand-over time of the 200-page mix
// and the 40-page text document (or the cases --case names) follows the cores: ours on the first N cores of
// its own (taskset), against `mutool draw -r 144` on one core, each line also against ours on two cores;
// --against runs another build's program in the same rounds, interleaved, for before and after.
//
// Ours is the command-line program (--program, by default the one built with this benchmark), each run a
// child process of its own, as mutool is, so each peak memory (maxrss) is the program's own. Without
// CUPS_SERVER it starts a private print server (scripts/print-server.sh) whose queue is stopped, so jobs are
// spooled and not filtered while we measure; without a print server at all it measures the PDF destination.
// Rounds interleave mutool and our runs (a case of 100 pages or more runs once; the poster pair without
// mutool, which would draw each poster page at full size); medians over rounds are shown, a fine run being
// repeated three times a round. The fine mode runs through the program's --quality when it knows it, else
// through a batch this program runs in a child process of its own (the same engine, measured the same way).
// Copies are measured on every case in the fine mode, on the corpus and the text-heavy case in the standard
// mode (whose long jobs would fill the disk ten times over). The job bytes are those the server received
// (its spool). An XPS case (the fixtures' fine pages, with a font of their own) is added when the fixtures
// are built; each case's job says how many fonts and images it holds.

#include "bench/support/bench_documents.h"
#include "bench/support/bench_runs.h"
#include "engine/batch/print_job.h"
#include "engine/jobs/job_document.h"
#include "engine/render_client/fine_document.h"
#include "engine/render_client/page_rasteriser.h"
#include "engine/worker/print_worker.h"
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
#include <cstring>
#include <cups/cups.h>
#include <functional>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <vector>

namespace {

constexpr char kFineBatch[] = "--fine-batch";
constexpr int kFineRepeats = 3; // fine runs a round

// Asked as `--fine-batch PRINTER COPIES FILE...`: prints the files as one fine batch on this thread and
// exits 0 when every document printed (PRINTER empty for the PDF destination); else returns -1.
int RunFineBatchIfAsked(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], kFineBatch) != 0)
        return -1;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Batch batch;
    batch.ticket.quality = PrintQuality::Fine;
    batch.destination = args[2].isEmpty() ? PrintDestination::PdfFolder() : PrintDestination::Queue(args[2]);
    // Measured to the spooled jobs; the benchmark's queue is stopped, so they are not followed.
    batch.followUp = FollowUp::HandOverOnly;
    batch.ticket.copies = args[3].toInt();
    batch.documents = args.mid(4);
    struct Totals : QObject {
        bool event(QEvent* event) override {
            if (event->type() != WM_PRINT_PROGRESS)
                return QObject::event(event);
            const auto* progress = static_cast<const PrintProgressEvent*>(event);
            if (progress->kind == PrintProgressEvent::Kind::BatchDone)
                allPrinted = progress->totals.failed == 0 && !progress->totals.stopped;
            return true;
        }
        bool allPrinted = false;
    } totals;
    PrintBatch(batch, &totals);
    QCoreApplication::sendPostedEvents(&totals);
    return totals.allPrinted ? 0 : 1;
}

double WallMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

QFileInfoList FolderFiles(const QString& folder, const QString& pattern) {
    return QDir(folder).entryInfoList({pattern}, QDir::Files);
}

qint64 DocumentBytes(const QStringList& documents) {
    qint64 bytes = 0;
    for (const QString& document : documents)
        bytes += QFileInfo(document).size();
    return bytes;
}

// What the job of a fine run is made of: text that stays text brings fonts, pictures of it images.
struct JobMakeup {
    int fonts = 0;
    int images = 0;
};

JobMakeup ReadJobMakeup(const QString& path) {
    JobMakeup makeup;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return makeup;
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path.toUtf8().constData());
        for (int i = 1, n = pdf_xref_len(ctx, doc); i < n; ++i) {
            pdf_obj* reference = pdf_new_indirect(ctx, doc, i, 0);
            pdf_obj* object = pdf_resolve_indirect(ctx, reference); // null for a free or broken entry
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Type)), PDF_NAME(Font)) &&
                !pdf_dict_get(ctx, object, PDF_NAME(DescendantFonts)))
                ++makeup.fonts;
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Image)))
                ++makeup.images;
            pdf_drop_obj(ctx, reference);
        }
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        makeup = {-1, -1};
    }
    fz_drop_context(ctx);
    return makeup;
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
        // On a busy machine a start now and then finds the scheduler not yet done with its first queue.
        QProcess start;
        for (int attempt = 0; attempt < 3; ++attempt) {
            start.start(QStringLiteral("bash"), {script, QStringLiteral("start"), m_root.path()});
            if (start.waitForFinished(60000) && start.exitCode() == 0)
                break;
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), m_root.path()});
        }
        if (start.exitCode() != 0)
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
    // The job files our server holds: what it received, as received.
    QString spoolFolder() const { return m_root.filePath(QStringLiteral("spool")); }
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

// The job document and its submission, on sheets rendered beforehand (standard) or from the document
// itself (fine): ms and bytes a page.
void ReportStages(const BenchCase& c, const PrintDestination& printer, const QString& scratch, bool fine) {
    const Spooler spooler;
    const PrintableArea area = spooler.a4PrintableArea(printer, Orientation::Portrait);
    double documentMs = 0, submitMs = 0, jobBytes = 0;
    for (const QString& document : c.documents) {
        QStringList images;
        QString job = QDir(scratch).filePath(QStringLiteral("job.pdf"));
        if (fine) {
            documentMs += WallMs(
                [&] { job = MakeFineDocument(document, scratch, area, Orientation::Portrait).jobFile; });
        } else {
            RenderDocumentPages(document, scratch, images, Orientation::Portrait);
            documentMs += WallMs([&] { WriteJobDocument(images, area, job); });
        }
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

// One print quality as the benchmark runs it.
struct Mode {
    const char* name;
    bool fine;
};

// Hand-over times and peaks over rounds, of one program on one number of cores.
struct CoreFigures {
    std::vector<double> ms;
    double peakMb = 0;
    bool failed = false;
};

// The --cores report: see the top of this file.
int ReportCores(const QStringList& coreList, const QString& program, const QString& against,
                const BenchOptions& options, const std::vector<BenchCase>& cases, const QString& printer,
                const QStringList& handOverOnly, const QString& mutoolOut,
                const std::function<void()>& cleanUp) {
    std::vector<int> cores;
    for (const QString& entry : coreList)
        cores.push_back(entry == QLatin1String("all") ? BenchCores()
                                                      : std::clamp(entry.toInt(), 1, BenchCores()));
    std::vector<QString> programs{program};
    if (!against.isEmpty())
        programs.push_back(against);
    std::printf("cores: %s of %d; mutool on one core\n", qPrintable(coreList.join(QLatin1Char(','))),
                BenchCores());
    for (const BenchCase& c : cases) {
        std::vector<double> mutool;
        double mutoolPeak = 0;
        // [program][cores]
        std::vector<std::vector<CoreFigures>> figures(programs.size(),
                                                      std::vector<CoreFigures>(cores.size()));
        for (int round = 0; round < options.rounds; ++round) {
            double mutoolMs = 0;
            for (const QString& document : c.documents) {
                const ChildRun m =
                    RunChildOnCores(1, QStringLiteral("mutool"),
                                    {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                     QStringLiteral("144"), QStringLiteral("-o"),
                                     QDir(mutoolOut).filePath(QStringLiteral("out%d.png")), document});
                mutoolMs += m.wallMs;
                mutoolPeak = std::max(mutoolPeak, m.peakMb);
            }
            mutool.push_back(mutoolMs);
            for (const QString& file : QDir(mutoolOut).entryList({QStringLiteral("*.png")}, QDir::Files))
                QFile::remove(QDir(mutoolOut).filePath(file));
            for (size_t n = 0; n < cores.size(); ++n)
                for (size_t p = 0; p < programs.size(); ++p) {
                    const ChildRun run = RunChildOnCores(cores[n], programs[p],
                                                         QStringList{QStringLiteral("-P"), printer} +
                                                             handOverOnly + c.documents);
                    cleanUp();
                    CoreFigures& f = figures[p][n];
                    f.ms.push_back(run.wallMs);
                    f.peakMb = std::max(f.peakMb, run.peakMb);
                    f.failed = f.failed || !run.ok;
                }
        }
        std::printf("\n%s, %d pages: mutool on one core %.0f ms, %.1f MiB\n", qPrintable(c.name), c.pages,
                    Median(mutool), mutoolPeak);
        std::printf("%-8s %5s %10s %9s %9s %9s\n", "program", "cores", "ms", "/mutool", "/2 cores",
                    "peak MiB");
        for (size_t p = 0; p < programs.size(); ++p) {
            const auto two = std::find(cores.begin(), cores.end(), 2);
            const double twoMs = two == cores.end() ? 0 : Median(figures[p][size_t(two - cores.begin())].ms);
            for (size_t n = 0; n < cores.size(); ++n) {
                const CoreFigures& f = figures[p][n];
                const double ms = Median(f.ms);
                std::printf("%-8s %5d %10.0f %9.2f %9.2f %9.1f%s\n", p == 0 ? "ours" : "against", cores[n],
                            ms, ms / Median(mutool), twoMs > 0 ? ms / twoMs : 0.0, f.peakMb,
                            f.failed ? " (FAILED)" : "");
            }
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = MeasureChildIfAsked(argc, argv); measured >= 0)
        return measured;
    if (const int printed = RunFineBatchIfAsked(argc, argv); printed >= 0)
        return printed;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const BenchOptions options = ReadBenchOptions(args, QStringLiteral(TARNWICK_CORPUS));
    int copies = 10;
    QString program = QStringLiteral(TARNWICK_PRINT_PROGRAM);
    QString quality = QStringLiteral("both");
    QStringList coreList;
    QString against;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--cores"))
            coreList = args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--against"))
            against = args[i + 1];
        else if (args[i] == QLatin1String("--copies"))
            copies = std::clamp(args[i + 1].toInt(), 1, 300);
        else if (args[i] == QLatin1String("--program"))
            program = args[i + 1];
        else if (args[i] == QLatin1String("--quality"))
            quality = args[i + 1];
    }
    std::vector<Mode> modes;
    if (quality != QLatin1String("fine"))
        modes.push_back({"standard", false});
    if (quality != QLatin1String("standard"))
        modes.push_back({"fine", true});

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
    // The jobs' files where they can be seen: our server's spool, the PDF destination's folder.
    const bool jobsSeen = printer.isPdfFolder() || server.ours();
    const auto jobFiles = [&] {
        return printer.isPdfFolder() ? FolderFiles(pdfOutput, QStringLiteral("*.pdf"))
                                     : FolderFiles(server.spoolFolder(), QStringLiteral("d*"));
    };
    // The command line knows the PDF destination by its label when no queue is called so.
    const QString printerArgument = printer.isPdfFolder() ? Spooler::kPdfDestination : printer.queue;
    // The jobs sit in a stopped queue: measured to their hand-over, not followed to their end, by a build
    // that follows jobs and so knows --no-wait.
    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    help.waitForFinished(10000);
    const QByteArray usage = help.readAllStandardOutput();
    const QStringList handOverOnly =
        usage.contains("--no-wait") ? QStringList{QStringLiteral("--no-wait")} : QStringList{};
    const bool programKnowsQuality = usage.contains("--quality");
    struct Printed {
        ChildRun run;
        qint64 bytes = -1;
        JobMakeup makeup{-1, -1};
    };
    const auto print = [&](const QStringList& documents, int n, bool fine, const QStringList& extra = {}) {
        Printed printed;
        QStringList before;
        for (const QFileInfo& file : jobFiles())
            before << file.fileName();
        if (fine && !programKnowsQuality)
            printed.run =
                RunChild(QCoreApplication::applicationFilePath(),
                         QStringList{QString::fromLatin1(kFineBatch),
                                     printer.isPdfFolder() ? QString() : printer.queue, QString::number(n)} +
                             documents);
        else
            printed.run =
                RunChild(program, QStringList{QStringLiteral("-P"), printerArgument, QStringLiteral("-n"),
                                              QString::number(n)} +
                                      handOverOnly +
                                      (fine ? QStringList{QStringLiteral("--quality"), QStringLiteral("fine")}
                                            : QStringList{}) +
                                      extra + documents);
        // A purge may leave files behind a while: only the files this run added count.
        QFileInfoList added;
        for (const QFileInfo& file : jobFiles()) {
            if (!before.contains(file.fileName()))
                added << file;
        }
        if (jobsSeen) {
            printed.bytes = 0;
            for (const QFileInfo& file : added)
                printed.bytes += file.size();
        }
        if (n == 1) {
            printed.makeup = {};
            for (const QFileInfo& file : added) {
                const JobMakeup one = ReadJobMakeup(file.filePath());
                printed.makeup.fonts += one.fonts;
                printed.makeup.images += one.images;
            }
        }
        cleanUp();
        return printed;
    };
    std::printf("destination: %s%s\nours: %s, %d round(s), fine mode through %s\n",
                qPrintable(printerArgument), server.ours() ? " (private print server, queue stopped)" : "",
                qPrintable(program), options.rounds,
                programKnowsQuality ? "its --quality" : "a batch of this benchmark's own");

    if (!coreList.isEmpty()) {
        BenchOptions coreOptions = options;
        std::vector<BenchCase> cases;
        for (BenchCase& c : MakeBenchCases(work.path(), options))
            if (!options.only.isEmpty() || c.name.contains(QLatin1String("mix")) ||
                c.name.contains(QLatin1String("text-heavy")))
                cases.push_back(std::move(c));
        return ReportCores(coreList, program, against, coreOptions, cases, printerArgument, handOverOnly,
                           mutoolOut, cleanUp);
    }

    std::vector<BenchCase> cases = MakeBenchCases(work.path(), options);
#ifdef TARNWICK_FIXTURES
    const QString xps = QStringLiteral(TARNWICK_FIXTURES "/fine-pages.xps");
    const QString xpsName = QStringLiteral("XPS with its own font, 2 pages");
    if (QFile::exists(xps) && (options.only.isEmpty() || xpsName.contains(options.only, Qt::CaseInsensitive)))
        cases.push_back({xpsName, {xps}, 2, false});
#endif

    PrintRatioHeader();
    for (const BenchCase& c : cases) {
        const double documentBytes = double(DocumentBytes(c.documents));
        struct Figures {
            std::vector<double> ours, many;
            double oursPeak = 0, manyPeak = 0;
            double bytes = -1;
            JobMakeup makeup{-1, -1};
            bool failed = false;
        };
        std::vector<Figures> figures(modes.size());
        std::vector<double> mutool;
        double mutoolPeak = 0;
        bool mutoolFailed = false;
        for (int round = 0; round < RoundsFor(c, options); ++round) {
            const ChildRun m = c.mutool ? RunMutool(c.documents, mutoolOut) : ChildRun{true, 0, 0};
            mutoolFailed = mutoolFailed || !m.ok;
            if (c.mutool)
                mutool.push_back(m.wallMs);
            mutoolPeak = std::max(mutoolPeak, m.peakMb);
            for (size_t i = 0; i < modes.size(); ++i) {
                Figures& f = figures[i];
                // A fine run is short and the machine's noise large: it is repeated within the round.
                for (int repeat = 0; repeat < (modes[i].fine ? kFineRepeats : 1); ++repeat) {
                    const Printed o = print(c.documents, 1, modes[i].fine);
                    f.failed = f.failed || !o.run.ok;
                    f.ours.push_back(o.run.wallMs);
                    f.oursPeak = std::max(f.oursPeak, o.run.peakMb);
                    if (round == 0 && repeat == 0) {
                        f.bytes = double(o.bytes);
                        f.makeup = o.makeup;
                    }
                    if (c.copies || modes[i].fine) {
                        const Printed n = print(c.documents, copies, modes[i].fine);
                        f.failed = f.failed || !n.run.ok;
                        f.many.push_back(n.run.wallMs);
                        f.manyPeak = std::max(f.manyPeak, n.run.peakMb);
                    }
                }
            }
        }
        for (size_t i = 0; i < modes.size(); ++i) {
            const Figures& f = figures[i];
            PrintRatioLine(QStringLiteral("%1 [%2]%3")
                               .arg(c.name, QLatin1String(modes[i].name),
                                    f.failed || mutoolFailed ? QStringLiteral(" (FAILED)") : QString()),
                           f.ours, mutool, f.oursPeak, mutoolPeak, c.pages);
            if (!f.many.empty()) {
                PrintRatioLine(QStringLiteral("  %1 copies").arg(copies), f.many, mutool, f.manyPeak,
                               mutoolPeak, c.pages);
                std::printf("  %d copies cost %.2fx one copy\n", copies, Median(f.many) / Median(f.ours));
            }
            if (f.bytes >= 0)
                std::printf("  job %.1f kB a page, document %.1f kB a page: %.2fx\n",
                            f.bytes / c.pages / 1024, documentBytes / c.pages / 1024,
                            f.bytes / documentBytes);
            if (f.makeup.fonts >= 0)
                std::printf("  job holds %d font(s), %d image(s)\n", f.makeup.fonts, f.makeup.images);
            if (c.copies) {
                ReportStages(c, printer, scratch, modes[i].fine);
                cleanUp();
            }
            std::fflush(stdout);
        }
    }

    // One text page: what a user waits for before the printer has the job.
    const QString one = work.filePath(QStringLiteral("first-job.pdf"));
    WriteFile(one, MakeDocument(1));
    std::vector<std::vector<double>> ours(modes.size());
    std::vector<double> oursPeak(modes.size(), 0.0), mutool;
    double mutoolPeak = 0;
    for (int round = 0; round < std::max(options.rounds, 3); ++round) {
        const ChildRun m = RunMutool({one}, mutoolOut);
        mutool.push_back(m.wallMs);
        mutoolPeak = std::max(mutoolPeak, m.peakMb);
        for (size_t i = 0; i < modes.size(); ++i) {
            for (int repeat = 0; repeat < (modes[i].fine ? kFineRepeats : 1); ++repeat) {
                const ChildRun o = print({one}, 1, modes[i].fine).run;
                ours[i].push_back(o.wallMs);
                oursPeak[i] = std::max(oursPeak[i], o.peakMb);
            }
        }
    }
    for (size_t i = 0; i < modes.size(); ++i)
        PrintRatioLine(
            QStringLiteral("first job accepted, one text page [%1]").arg(QLatin1String(modes[i].name)),
            ours[i], mutool, oursPeak[i], mutoolPeak, 1);

    // Four pages a side in the fine mode against one, on the 40-page text document: the time to the
    // hand-over and the job's bytes (the target: at most 1.2x each).
    const QString numberUpName = QStringLiteral("40-page text document [fine], 4 pages a side against 1");
    if (usage.contains("--number-up") && programKnowsQuality &&
        (options.only.isEmpty() || numberUpName.contains(options.only, Qt::CaseInsensitive))) {
        const QString text = work.filePath(QStringLiteral("number-up.pdf"));
        WriteFile(text, MakeDocument(40));
        std::vector<double> oneUp, fourUp;
        qint64 oneUpBytes = -1, fourUpBytes = -1;
        bool failed = false;
        for (int round = 0; round < std::max(options.rounds, 3); ++round) {
            for (int repeat = 0; repeat < kFineRepeats; ++repeat) {
                const Printed single = print({text}, 1, true);
                const Printed imposed =
                    print({text}, 1, true, {QStringLiteral("--number-up"), QStringLiteral("4")});
                failed = failed || !single.run.ok || !imposed.run.ok;
                oneUp.push_back(single.run.wallMs);
                fourUp.push_back(imposed.run.wallMs);
                if (oneUpBytes < 0) {
                    oneUpBytes = single.bytes;
                    fourUpBytes = imposed.bytes;
                }
            }
        }
        std::printf("%s%s: %.0f ms against %.0f ms, %.2fx the time; job %.1f kB against %.1f kB, %.2fx the "
                    "bytes\n",
                    qPrintable(numberUpName), failed ? " (FAILED)" : "", Median(fourUp), Median(oneUp),
                    Median(fourUp) / Median(oneUp), fourUpBytes / 1024.0, oneUpBytes / 1024.0,
                    oneUpBytes > 0 ? double(fourUpBytes) / double(oneUpBytes) : 0.0);
    }
    return 0;
}
