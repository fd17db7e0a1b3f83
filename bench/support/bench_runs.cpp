/*
 * Builds the benchmark cases, runs programs as measured child processes and prints how ours
 * compares with mutool. A measurement passes through two processes: RunChild starts this same
 * executable with a marker argument, and MeasureChildIfAsked in that copy forks, runs the real
 * program and prints one line of three numbers, which RunChild parses. RunMutool and
 * RunChildOnCores go through RunChild, so their figures are taken the same way. An executable
 * using these must call MeasureChildIfAsked before printing anything, since extra output would
 * break the three-field parse.
 */
#include "bench_runs.h"

#include "bench_documents.h"
#include "engine/render/page_renderer.h"
#include "platform/file_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kMeasureChild[] = "--measure-child";

int CountPages(const QString& document) {
    PageRenderer renderer;
    renderer.open(NativeFromPath(document));
    return renderer.pageCount();
}

// Returns the path written, or an empty string when the write failed; add() in MakeBenchCases
// leaves out a case that holds an empty path.
QString WriteDocument(const QString& folder, const QString& name, const QByteArray& content) {
    const QString path = QDir(folder).filePath(name);
    return WriteFile(path, content) ? path : QString();
}

} // namespace

BenchOptions ReadBenchOptions(const QStringList& arguments, const QString& defaultCorpus) {
    BenchOptions options;
    options.corpus = defaultCorpus;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--quick")) {
            options.quick = true;
            // Options apply in order: "--quick --rounds 5" gives five rounds on the short mix,
            // "--rounds 5 --quick" gives one.
            options.rounds = 1;
        } else if (argument == QLatin1String("--rounds") && hasValue) {
            // toInt() yields 0 for text that is no number, so that, zero and negative values all
            // become one round. The ++i consumes the value, so it is not read as an option itself.
            options.rounds = std::max(1, arguments[++i].toInt());
        } else if (argument == QLatin1String("--case") && hasValue) {
            options.only = arguments[++i];
        } else if (argument == QLatin1String("--corpus") && hasValue) {
            options.corpus = arguments[++i];
        }
    }
    return options;
}

int RoundsFor(const BenchCase& c, const BenchOptions& options) {
    // The count is the case's total, so many short documents that add up to 100 pages also run
    // once.
    return c.pages >= 100 ? 1 : options.rounds;
}

std::vector<BenchCase> MakeBenchCases(const QString& folder, const BenchOptions& options) {
    std::vector<BenchCase> cases;
    // The case added, or null when it was left out.
    const auto add = [&](const QString& name, const QStringList& documents, bool copies) -> BenchCase* {
        // One failed write drops the whole case. The name filter acts only here, after the caller
        // has made the documents, so it saves the page counting and the runs but not the
        // generating.
        if (documents.isEmpty() || documents.contains(QString()) ||
            (!options.only.isEmpty() && !name.contains(options.only, Qt::CaseInsensitive)))
            return nullptr;
        BenchCase c{name, documents, 0, copies};
        for (const QString& document : documents)
            c.pages += CountPages(document);
        cases.push_back(c);
        // Points into the vector, so it holds only until the next add(), which may move the
        // elements.
        return &cases.back();
    };

    const QDir corpus(options.corpus);
    QStringList corpusFiles;
    for (const QString& name : corpus.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        corpusFiles << corpus.filePath(name);
    add(QStringLiteral("corpus, %1 documents").arg(corpusFiles.size()), corpusFiles, true);

    add(QStringLiteral("generated text-heavy, 40 pages"),
        {WriteDocument(folder, QStringLiteral("text.pdf"), MakeDocument(40))}, true);
    add(QStringLiteral("generated scanned, 20 pages"),
        {WriteDocument(folder, QStringLiteral("scanned.pdf"), MakeScannedDocument(20))}, false);

    const int mixPages = options.quick ? 40 : 200;
    QStringList parts;
    for (const char* size : {"a4", "a3", "letter", "tabloid"}) {
        const QString part =
            corpus.filePath(QStringLiteral("%1-portrait-vector-color.pdf").arg(QLatin1String(size)));
        if (QFile::exists(part))
            parts << part;
    }
    if (parts.size() == 4) {
        QStringList merge{QStringLiteral("merge"), QStringLiteral("-o"),
                          QDir(folder).filePath(QStringLiteral("mix.pdf"))};
        // Repeats the four files 50 times for 200 pages or 10 times for 40, so the page count in
        // the case name relies on each file having one page.
        for (int i = 0; i < mixPages / 4; ++i)
            merge += parts;
        // A mutool that cannot start or that fails gives a nonzero result, and the case is left
        // out. merge[2] is the output path.
        if (QProcess::execute(QStringLiteral("mutool"), merge) == 0)
            add(QStringLiteral("%1-page mix of A4/A3/Letter/Tabloid").arg(mixPages), {merge[2]}, false);
    }

    const int batch = options.quick ? 8 : 24;
    QStringList onePage;
    const QByteArray page = MakeDocument(1);
    for (int i = 0; i < batch; ++i)
        onePage << WriteDocument(folder, QStringLiteral("one-%1.pdf").arg(i), page);
    add(QStringLiteral("batch of %1 one-page documents").arg(batch), onePage, false);

    // Two documents whose pages are each a large share of the batch's page memory, side by side.
    const QByteArray poster = MakePosterDocument(4);
    if (BenchCase* posters = add(QStringLiteral("pair of 4-page posters"),
                                 {WriteDocument(folder, QStringLiteral("poster-1.pdf"), poster),
                                  WriteDocument(folder, QStringLiteral("poster-2.pdf"), poster)},
                                 false)) {
        posters->mutool = false;
        posters->sideBySide = true;
    }
    return cases;
}

namespace {

// The memory of every process in the group, in kilobytes: the program and the processes it started, which
// stay in its group. Each counts its proportional share (Pss), so libraries they share count once.
long GroupMemoryKb(pid_t group) {
    long total = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        // A process may end during the scan; getpgid() or the fopen() below then fails and the
        // entry is skipped.
        if (::getpgid(pid_t(std::atol(entry->d_name))) != group)
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/smaps_rollup", entry->d_name);
        FILE* rollup = std::fopen(path, "re");
        if (!rollup)
            continue;
        char line[256];
        while (std::fgets(line, sizeof line, rollup)) {
            long kb = 0;
            // The colon directly after Pss keeps longer names such as Pss_Anon from matching.
            if (std::sscanf(line, "Pss: %ld kB", &kb) == 1) {
                total += kb;
                break;
            }
        }
        std::fclose(rollup);
    }
    ::closedir(proc);
    return total;
}

} // namespace

int MeasureChildIfAsked(int argc, char** argv) {
    // Minus one cannot be mistaken for an exit status, so main() can tell an ordinary start from a
    // measuring one.
    if (argc < 3 || std::strcmp(argv[1], kMeasureChild) != 0)
        return -1;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Both sides of the fork call setpgid(), so the group exists before the first sample whichever
    // side runs first.
    const pid_t child = fork();
    if (child == 0) {
        ::setpgid(0, 0); // its own group, which its helper processes join
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execvp(argv[2], argv + 2);
        // Reached only when exec fails. The status 127 makes RunChild report the run as not ok,
        // and _exit() leaves the stdio buffers copied from the parent unflushed.
        _exit(127);
    }
    if (child < 0)
        return 1;
    ::setpgid(child, child);
    // The peak is the larger of the program's own maxrss and the group's sampled sum, which counts helper
    // processes that no wait reports.
    // Sampled every 20 ms; the child's end wakes the wait at once, so the wall time is not rounded up.
    const int ends = int(::syscall(SYS_pidfd_open, child, 0));
    int status = 0;
    rusage usage{};
    long groupPeakKb = 0;
    for (;;) {
        // Returns 0 while the program runs; usage is filled in once it has ended.
        const pid_t ended = wait4(child, &status, WNOHANG, &usage);
        if (ended == child)
            break;
        if (ended < 0)
            return 1;
        groupPeakKb = std::max(groupPeakKb, GroupMemoryKb(child));
        // Without a pidfd, poll() gets no descriptors and is a plain 20 ms sleep, so the end may
        // be noticed that much later.
        pollfd childEnd{ends, POLLIN, 0};
        ::poll(&childEnd, ends >= 0 ? 1 : 0, 20);
    }
    if (ends >= 0)
        ::close(ends);
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond part may be negative: from 10.9 s to 12.1 s gives 2000 - 800 = 1200 ms.
    const double wallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    // A program killed by a signal is reported as 255. Both peaks are in kilobytes; "0 1523.417
    // 204800" reads back in RunChild as ok, 1523.417 ms and 200 MiB.
    std::printf("%d %.3f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 255, wallMs,
                std::max(long(usage.ru_maxrss), groupPeakKb));
    // Zero says that the measuring worked, even if the program failed; its own status is the first
    // field printed.
    return 0;
}

ChildRun RunChild(const QString& program, const QStringList& arguments) {
    QProcess measure;
    measure.start(QCoreApplication::applicationFilePath(),
                  QStringList{QString::fromLatin1(kMeasureChild), program} + arguments);
    ChildRun run;
    // Waits without a time limit. This and the field check below return the default ChildRun, with
    // ok false and zero figures.
    if (!measure.waitForFinished(-1) || measure.exitCode() != 0)
        return run;
    const QList<QByteArray> fields = measure.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return run;
    run.ok = fields[0] == "0";
    run.wallMs = fields[1].toDouble();
    run.peakMb = fields[2].toDouble() / 1024.0;
    return run;
}

int BenchCores() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    return ::sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 1;
}

ChildRun RunChildOnCores(int cores, const QString& program, const QStringList& arguments) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ::sched_getaffinity(0, sizeof mask, &mask);
    QStringList list;
    // Takes the lowest allowed cores: with 2, 3, 6 and 7 allowed, cores = 2 gives the list "2,3".
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && (cores <= 0 || kept < cores); ++cpu)
        if (CPU_ISSET(cpu, &mask)) {
            list << QString::number(cpu);
            ++kept;
        }
    // taskset replaces itself with the program, so the process measured is the program's own.
    return RunChild(QStringLiteral("taskset"),
                    QStringList{QStringLiteral("-c"), list.join(QLatin1Char(',')), program} + arguments);
}

ChildRun RunMutool(const QStringList& documents, const QString& outFolder) {
    ChildRun total{true, 0, 0};
    for (const QString& document : documents) {
        // mutool puts the page number in place of %d, so each document overwrites the pictures of
        // the one before.
        const ChildRun one = RunChild(QStringLiteral("mutool"),
                                      {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                       QStringLiteral("144"), QStringLiteral("-o"),
                                       QDir(outFolder).filePath(QStringLiteral("out%d.png")), document});
        total.ok = total.ok && one.ok;
        total.wallMs += one.wallMs;
        total.peakMb = std::max(total.peakMb, one.peakMb);
    }
    for (const QString& file : QDir(outFolder).entryList({QStringLiteral("*.png")}, QDir::Files))
        QFile::remove(QDir(outFolder).filePath(file));
    return total;
}

void PrintRatioHeader() {
    // The column widths match those in PrintRatioLine; change both together.
    std::printf("%-42s %6s %10s %10s %7s %9s %9s\n", "case", "pages", "ours ms", "mutool ms", "ratio",
                "ours MiB", "mutool MiB");
}

void PrintRatioLine(const QString& name, const std::vector<double>& oursMs,
                    const std::vector<double>& mutoolMs, double oursPeakMb, double mutoolPeakMb, int pages) {
    const double ours = Median(oursMs), mutool = Median(mutoolMs);
    // Below 1 means ours is faster: 300 ms against 600 ms prints 0.50. A case run without mutool
    // has no times for it, and the test avoids dividing by zero.
    std::printf("%-42s %6d %10.0f %10.0f %7.2f %9.1f %9.1f\n", qPrintable(name), pages, ours, mutool,
                mutool > 0 ? ours / mutool : 0, oursPeakMb, mutoolPeakMb);
    // Shows each case as it finishes, even when the output goes to a pipe or file.
    std::fflush(stdout);
}
