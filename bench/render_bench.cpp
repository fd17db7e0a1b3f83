// Speed and peak memory of the page rasteriser (documents to sheet files) against `mutool draw -r 144` on
// the same documents in the same run, and the cost of each stage of a page.
//
//   render_bench [--rounds N] [--quick] [--case TEXT] [--corpus DIR]
//
// Each round runs mutool and then ours (a case of 100 pages or more runs once), each as child processes of
// their own, so machine load shifts both alike and each peak memory (maxrss) is the program's own; medians
// over rounds are shown. The poster pair renders as a batch does, two documents at once, and without
// mutool, which would draw each poster page at full size. --quick runs one round on a shorter mix and batch;
// --case keeps the cases whose name contains TEXT.

#include "bench/support/bench_documents.h"
#include "bench/support/bench_runs.h"
#include "engine/worker/document_pipeline.h"
#include "engine/common/page_memory_budget.h"
#include "engine/render_client/page_rasteriser.h"
#include "engine/render/page_renderer.h"
#include "engine/common/png_writer.h"
#include "engine/render/sheet_fitter.h"
#include "platform/file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Processor time of the calling thread, in milliseconds: steadier than the wall clock on a loaded machine.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The child's work: every document's sheets, as the print worker makes them (in the batch's page memory
// budget), removed after each document.
int RenderChild(const QStringList& arguments) {
    const QString scratch = arguments.value(0);
    PageMemoryBudget memory(DefaultPageMemoryBudget());
    RenderLimits limits;
    limits.memory = &memory;
    bool ok = true;
    for (const QString& document : arguments.mid(1)) {
        QStringList pages;
        ok = RenderDocumentPages(document, scratch, pages, Orientation::Portrait, {}, limits).failure ==
                 RenderFailure::None &&
             ok;
        for (const QString& page : pages)
            QFile::remove(page);
    }
    return ok ? 0 : 1;
}

// The same as a batch renders: the next document beside this one, both in one page memory budget, a
// document's sheets removed when its turn to print comes.
int RenderBatchChild(const QStringList& arguments) {
    const QString scratch = arguments.value(0);
    const QStringList documents = arguments.mid(1);
    PageMemoryBudget memory(DefaultPageMemoryBudget());
    std::array<QStringList, 2> places;
    std::atomic<bool> ok = true;
    OrderedProgress progress(nullptr);
    RunDocumentPipeline(
        int(documents.size()),
        [&](int index, int slot, OrderedProgress&) {
            const QString folder = QDir(scratch).filePath(QStringLiteral("d%1").arg(slot));
            QDir().mkpath(folder);
            RenderLimits limits;
            limits.memory = &memory;
            limits.queueIndex = index;
            if (RenderDocumentPages(documents[index], folder, places[size_t(slot)], Orientation::Portrait, {},
                                    limits)
                    .failure != RenderFailure::None)
                ok = false;
        },
        [&](int index, int slot) {
            for (const QString& page : places[size_t(slot)])
                QFile::remove(page);
            places[size_t(slot)].clear();
            return new PrintProgressEvent(PrintProgressEvent::Kind::DocumentDone, index, documents[index]);
        },
        progress, nullptr);
    return ok ? 0 : 1;
}

// One thread, each stage timed on its own (processor time; the rasteriser does the last three row by row
// in one pass), with the buffers reused as the rasteriser reuses them.
void ReportStages(const BenchCase& c, const QString& scratch) {
    std::vector<double> render, fit, encode, write, bytes;
    std::size_t graySheets = 0;
    PixelBuffer buffer;
    SheetFitter fitter;
    PngWriter png;
    for (const QString& document : c.documents) {
        PageRenderer renderer;
        if (!renderer.open(NativeFromPath(document)).isEmpty())
            continue;
        for (int i = 0; i < renderer.pageCount(); ++i) {
            RgbPixels page;
            double start = ThreadCpuMs();
            if (!renderer.renderPage(i, buffer, page).isEmpty())
                break;
            render.push_back(ThreadCpuMs() - start);
            start = ThreadCpuMs();
            const Sheet sheet = fitter.fit(page, 2100, 2970);
            fit.push_back(ThreadCpuMs() - start);
            graySheets += sheet.gray;
            start = ThreadCpuMs();
            const std::span<const unsigned char> encoded =
                png.encode(sheet.pixels, sheet.width, sheet.height, sheet.stride, sheet.gray);
            encode.push_back(ThreadCpuMs() - start);
            start = ThreadCpuMs();
            QFile file(QDir(scratch).filePath(QStringLiteral("stage.png")));
            if (file.open(QIODevice::WriteOnly))
                file.write(reinterpret_cast<const char*>(encoded.data()),
                           static_cast<qint64>(encoded.size()));
            file.close();
            write.push_back(ThreadCpuMs() - start);
            bytes.push_back(static_cast<double>(encoded.size()));
        }
    }
    std::printf("  stages (processor ms a page, one thread): render %.1f, fit %.1f, PNG %.1f, write %.1f; "
                "sheet %.0f kB median, %zu of %zu sheets gray\n",
                Median(render), Median(fit), Median(encode), Median(write), Median(bytes) / 1024, graySheets,
                bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = MeasureChildIfAsked(argc, argv); measured >= 0)
        return measured;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--render-child"))
        return RenderChild(args.mid(2));
    if (args.value(1) == QLatin1String("--render-batch-child"))
        return RenderBatchChild(args.mid(2));
    const BenchOptions options = ReadBenchOptions(args, QStringLiteral(TARNWICK_CORPUS));

    QTemporaryDir work;
    if (qEnvironmentVariableIsSet("TARNWICK_BENCH_KEEP")) { // to look at the documents and the last sheet
        work.setAutoRemove(false);
        std::printf("work folder: %s\n", qPrintable(work.path()));
    }
    const QString scratch = work.filePath(QStringLiteral("scratch"));
    const QString mutoolOut = work.filePath(QStringLiteral("mutool"));
    QDir().mkpath(scratch);
    QDir().mkpath(mutoolOut);
    const std::vector<BenchCase> cases = MakeBenchCases(work.path(), options);

    std::printf("documents to sheet files, %d round(s); ours is RenderDocumentPages (two threads) in a child "
                "process, mutool one process a document\n",
                options.rounds);
    PrintRatioHeader();
    for (const BenchCase& c : cases) {
        std::vector<double> ours, mutool;
        double oursPeak = 0, mutoolPeak = 0;
        bool failed = false;
        for (int round = 0; round < RoundsFor(c, options); ++round) {
            const ChildRun m = c.mutool ? RunMutool(c.documents, mutoolOut) : ChildRun{true, 0, 0};
            const QString child =
                c.sideBySide ? QStringLiteral("--render-batch-child") : QStringLiteral("--render-child");
            const ChildRun o =
                RunChild(QCoreApplication::applicationFilePath(), QStringList{child, scratch} + c.documents);
            failed = failed || !m.ok || !o.ok;
            if (c.mutool)
                mutool.push_back(m.wallMs);
            ours.push_back(o.wallMs);
            mutoolPeak = std::max(mutoolPeak, m.peakMb);
            oursPeak = std::max(oursPeak, o.peakMb);
        }
        PrintRatioLine(c.name + (failed ? QStringLiteral(" (FAILED)") : QString()), ours, mutool, oursPeak,
                       mutoolPeak, c.pages);
        if (c.copies) // the light cases: where the sheet step's own cost shows
            ReportStages(c, scratch);
    }
    return 0;
}
