#pragma once
// What the end-to-end benchmarks share: the documents of each case, and programs run as child processes
// so that each one's wall time and peak memory are its own, ours and mutool's measured the same way.

#include <QString>
#include <QStringList>
#include <vector>

struct BenchCase {
    QString name;
    QStringList documents;
    int pages = 0;
    bool copies = false;     // many copies against one are measured on it
    bool mutool = true;      // mutool draws its pages at 144 dpi too (a poster's would take gigabytes)
    bool sideBySide = false; // rendered as a batch renders: two documents at once, in one page budget
};

struct BenchOptions {
    int rounds = 3;
    bool quick = false; // one round, shorter mix and batch
    QString only;       // cases whose name contains this; all when empty
    QString corpus;
};

// Reads --rounds N, --quick, --case TEXT and --corpus DIR; leaves other arguments alone.
BenchOptions ReadBenchOptions(const QStringList& arguments, const QString& defaultCorpus);

// Rounds for one case: a long document is measured once, its pages give a steady figure.
int RoundsFor(const BenchCase& c, const BenchOptions& options);

// The cases, their documents written into folder: the corpus read in place, a generated text-heavy
// document, a generated scanned one, a long mix of the corpus's A4, A3, Letter and Tabloid pages (made by
// mutool merge), a batch of one-page documents and a pair of poster documents.
std::vector<BenchCase> MakeBenchCases(const QString& folder, const BenchOptions& options);

struct ChildRun {
    bool ok = false; // started, and exited with status 0
    double wallMs = 0;
    double peakMb = 0; // the child's maxrss, or the sampled memory of it and its helper processes if larger
};

// Runs program with arguments, its output discarded, and waits for it. It is started through a small
// process of this program, which measures it: a child's maxrss counts the memory of the process it was
// started from, and a benchmark that has made its documents is not small.
ChildRun RunChild(const QString& program, const QStringList& arguments);

// The same on the first `cores` cores this process may run on (`taskset -c`); all of them when cores is 0
// or more than there are.
ChildRun RunChildOnCores(int cores, const QString& program, const QStringList& arguments);
// How many cores this process may run on.
int BenchCores();

// Call first in main(), before Qt starts: when this process is that measuring process, runs the program,
// writes what it measured to standard output and returns the exit status; else returns -1.
int MeasureChildIfAsked(int argc, char** argv);

// `mutool draw -q -r 144` on each document into outFolder, one process each as a user would run it: wall
// times add up, the peak is the largest. The pictures are removed afterwards.
ChildRun RunMutool(const QStringList& documents, const QString& outFolder);

// One line of a report: ours against mutool as medians over rounds, with both peaks.
void PrintRatioLine(const QString& name, const std::vector<double>& oursMs,
                    const std::vector<double>& mutoolMs, double oursPeakMb, double mutoolPeakMb, int pages);
void PrintRatioHeader();
