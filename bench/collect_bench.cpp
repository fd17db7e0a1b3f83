// Scanning a folder of 10,000 documents for the add-folder command: listing, stamping and ordering.
// Run: build/bench/collect_bench  (medians over repetitions are reported)
#include "collect/folder_scan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDocuments = 10000;

// One folder for every run: 10,000 empty PDF and XPS files a second apart, every tenth pair sharing a stamp,
// among a few entries the scan passes over.
const QTemporaryDir& DocumentFolder() {
    static QTemporaryDir folder = [] {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        const time_t start = 1700000000;
        for (int i = 0; i < kDocuments; ++i) {
            const QByteArray path = root + "/document " + QByteArray::number(i) + (i % 4 ? ".pdf" : ".XPS");
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
            ::close(fd);
            timespec times[2];
            times[0].tv_sec = times[1].tv_sec = start + (i % 10 == 9 ? i - 1 : i);
            times[0].tv_nsec = times[1].tv_nsec = (i * 7919L % 1000) * 1000000;
            utimensat(AT_FDCWD, path.constData(), times, 0);
        }
        for (int i = 0; i < 100; ++i) {
            const QByteArray path = root + "/notes " + QByteArray::number(i) + ".txt";
            ::close(::open(path.constData(), O_CREAT | O_WRONLY, 0600));
        }
        return dir;
    }();
    return folder;
}

void ScanFolder(benchmark::State& state) {
    const QString folder = DocumentFolder().path();
    const int order = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QStringList documents;
        CollectFolderDocuments(folder, documents, order);
        if (documents.size() != kDocuments)
            state.SkipWithError("wrong number of documents");
        benchmark::DoNotOptimize(documents);
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

} // namespace

// 1: newest first, as the add-folder command asks; 0: oldest first; 2: scan order, no sort.
BENCHMARK(ScanFolder)
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
