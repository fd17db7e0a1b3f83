// Speed of the page rasteriser, stage by stage and end to end, against `mutool draw` on the same pages in
// the same run, and its peak memory on a long document.
//
//   render_bench [--rounds N] [--pages N] [--memory-pages N] [--corpus DIR] [--memory-document FILE]
//
// Rounds interleave mutool and our runs, so machine load shifts both alike; medians over rounds are shown.

#include "bench/support/bench_documents.h"
#include "engine/page_rasteriser.h"
#include "engine/page_renderer.h"
#include "engine/png_writer.h"
#include "engine/sheet_fitter.h"
#include "platform/file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Set {
    QString name;
    QStringList documents;
    int pages = 0;
    std::vector<double> mutool, oneThread, twoThreads;          // wall ms per page, one entry a round
    std::vector<double> mutoolCpu, oneThreadCpu, twoThreadsCpu; // processor ms per page, one entry a round
    std::vector<double> render, fit, encode, write, bytes;      // ms per page, one entry a page
};

// Processor time of the calling thread, in milliseconds: steadier than the wall clock on a loaded machine.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double CpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs mutool draw on each document; wall and processor ms per page, negative when mutool fails.
std::pair<double, double> TimeMutool(const Set& set, const QString& out) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuMs(RUSAGE_CHILDREN);
    for (const QString& document : set.documents) {
        QProcess mutool;
        mutool.start("mutool", {"draw", "-q", "-r", "144", "-o", out + "/out%d.png", document});
        if (!mutool.waitForFinished(-1) || mutool.exitCode() != 0)
            return {-1, -1};
    }
    const std::pair<double, double> ms{timer.nsecsElapsed() / 1e6 / set.pages,
                                       (CpuMs(RUSAGE_CHILDREN) - cpu) / set.pages};
    for (const QString& file : QDir(out).entryList({"*.png"}))
        QFile::remove(out + "/" + file);
    return ms;
}

std::pair<double, double> TimeRasteriser(const Set& set, const QString& scratch, RenderMode mode) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuMs(RUSAGE_SELF);
    for (const QString& document : set.documents) {
        QStringList pages;
        RenderDocumentPagesWith(document, scratch, pages, 0, {}, mode);
        for (const QString& page : pages)
            QFile::remove(page);
    }
    return {timer.nsecsElapsed() / 1e6 / set.pages, (CpuMs(RUSAGE_SELF) - cpu) / set.pages};
}

// One thread, each stage timed on its own, with the buffers reused as the rasteriser reuses them.
void TimeStages(Set& set, const QString& scratch) {
    PixelBuffer buffer;
    SheetFitter fitter;
    PngWriter png;
    for (const QString& document : set.documents) {
        PageRenderer renderer;
        if (!renderer.open(NativeFromPath(document)).isEmpty())
            continue;
        for (int i = 0; i < renderer.pageCount(); ++i) {
            RgbPixels page;
            double start = ThreadCpuMs();
            if (!renderer.renderPage(i, buffer, page).isEmpty())
                break;
            set.render.push_back(ThreadCpuMs() - start);
            start = ThreadCpuMs();
            const RgbPixels sheet = fitter.fit(page, 2100, 2970);
            set.fit.push_back(ThreadCpuMs() - start);
            start = ThreadCpuMs();
            const QByteArray encoded = png.encodeRgb8(sheet.pixels, sheet.width, sheet.height, sheet.stride);
            set.encode.push_back(ThreadCpuMs() - start);
            start = ThreadCpuMs();
            QFile file(scratch + "/stage.png");
            if (file.open(QIODevice::WriteOnly))
                file.write(encoded);
            file.close();
            set.write.push_back(ThreadCpuMs() - start);
            set.bytes.push_back(encoded.size());
        }
    }
}

int CountPages(const QStringList& documents) {
    int pages = 0;
    for (const QString& document : documents) {
        PageRenderer renderer;
        renderer.open(NativeFromPath(document));
        pages += renderer.pageCount();
    }
    return pages;
}

// Peak resident memory of RenderDocumentPages on one document, measured in a child process of its own.
long PeakMemoryKb(const QString& document, const QString& scratch) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QStringList pages;
        int seen = 0;
        RenderDocumentPages(document, scratch, pages, 0, [&](int, int) {
            // Sheets are removed as they come, as the worker's clean-up would after a document.
            QFile::remove(QDir(scratch).filePath(QString::number(seen++) + ".png"));
        });
        _exit(pages.isEmpty() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void Report(const Set& set) {
    const double mutool = Median(set.mutool), mutoolCpu = Median(set.mutoolCpu);
    std::printf("\n== %s: %d pages, %zu rounds\n", qPrintable(set.name), set.pages, set.mutool.size());
    std::printf("%-36s %9s %9s %11s\n", "stage, one thread (processor time)", "ms/page", "pages/s",
                "x mutool");
    const auto line = [&](const char* name, double ms, double against) {
        std::printf("%-36s %9.1f %9.2f %11.2f\n", name, ms, ms > 0 ? 1000 / ms : 0,
                    against > 0 ? ms / against : 0);
    };
    line("render (MuPDF, 144 dpi, on white)", Median(set.render), mutoolCpu);
    line("fit onto the sheet", Median(set.fit), mutoolCpu);
    line("PNG encode (libdeflate, up, lvl 2)", Median(set.encode), mutoolCpu);
    line("write the file", Median(set.write), mutoolCpu);
    std::printf("sheet PNG size: %.0f kB median\n", Median(set.bytes) / 1024);
    std::printf("%-36s %9s %9s %11s %9s %11s\n", "end to end", "wall ms", "pages/s", "x mutool", "cpu ms",
                "x mutool");
    const auto both = [&](const char* name, const std::vector<double>& wall, const std::vector<double>& cpu) {
        const double w = Median(wall), c = Median(cpu);
        std::printf("%-36s %9.1f %9.2f %11.2f %9.1f %11.2f\n", name, w, w > 0 ? 1000 / w : 0,
                    mutool > 0 ? w / mutool : 0, c, mutoolCpu > 0 ? c / mutoolCpu : 0);
    };
    both("mutool draw -q -r 144", set.mutool, set.mutoolCpu);
    both("RenderDocumentPages, one thread", set.oneThread, set.oneThreadCpu);
    both("RenderDocumentPages, two threads", set.twoThreads, set.twoThreadsCpu);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 3, pages = 50, memoryPages = 200;
    QString corpus = QStringLiteral(TARNWICK_CORPUS);
    QString memoryDocument; // peak memory of this document only, no timing
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--pages")
            pages = args[i + 1].toInt();
        else if (args[i] == "--memory-pages")
            memoryPages = args[i + 1].toInt();
        else if (args[i] == "--corpus")
            corpus = args[i + 1];
        else if (args[i] == "--memory-document")
            memoryDocument = args[i + 1];
    }

    QTemporaryDir work;
    const QString scratch = work.filePath("scratch");
    const QString mutoolOut = work.filePath("mutool");
    QDir().mkpath(scratch);
    QDir().mkpath(mutoolOut);
    if (!memoryDocument.isEmpty()) {
        std::printf("peak memory, RenderDocumentPages on %s: %.1f MB (maxrss)\n", qPrintable(memoryDocument),
                    PeakMemoryKb(memoryDocument, scratch) / 1024.0);
        return 0;
    }

    std::vector<Set> sets;
    const QString generated = work.filePath("generated.pdf");
    QFile file(generated);
    if (!file.open(QIODevice::WriteOnly) || file.write(MakeDocument(pages)) < 0)
        return 1;
    file.close();
    if (qEnvironmentVariableIsSet("RENDER_BENCH_KEEP"))
        QFile::copy(generated, qEnvironmentVariable("RENDER_BENCH_KEEP"));
    sets.emplace_back();
    sets.back().name = QStringLiteral("generated document");
    sets.back().documents = {generated};
    QStringList corpusFiles;
    for (const QString& name : QDir(corpus).entryList({"*.pdf"}, QDir::Files, QDir::Name))
        corpusFiles << QDir(corpus).filePath(name);
    if (!corpusFiles.isEmpty()) {
        sets.emplace_back();
        sets.back().name = QStringLiteral("corpus ") + corpus;
        sets.back().documents = corpusFiles;
    }

    // Memory first, in children, before this process has grown.
    const auto peakFor = [&](const QString& name, const QByteArray& content) {
        const QString path = work.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            return -1.0;
        out.close();
        const double mb = PeakMemoryKb(path, scratch) / 1024.0;
        QFile::remove(path);
        return mb;
    };
    const double textPeak = peakFor("long.pdf", MakeDocument(memoryPages));
    const double scannedPeak = peakFor("scanned.pdf", MakeScannedDocument(memoryPages));

    for (Set& set : sets) {
        set.pages = CountPages(set.documents);
        TimeStages(set, scratch);
        for (int round = 0; round < rounds; ++round) {
            const auto record = [](std::pair<double, double> ms, std::vector<double>& wall,
                                   std::vector<double>& cpu) {
                wall.push_back(ms.first);
                cpu.push_back(ms.second);
            };
            record(TimeMutool(set, mutoolOut), set.mutool, set.mutoolCpu);
            record(TimeRasteriser(set, scratch, RenderMode::OneThread), set.oneThread, set.oneThreadCpu);
            record(TimeRasteriser(set, scratch, RenderMode::TwoThreads), set.twoThreads, set.twoThreadsCpu);
        }
        Report(set);
    }
    std::printf("\npeak memory (maxrss), RenderDocumentPages on a %d-page document: %.1f MB text, %.1f MB "
                "scanned pictures\n",
                memoryPages, textPeak, scannedPeak);
    return 0;
}
