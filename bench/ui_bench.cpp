// The window with big lists and during a batch: adding a folder of 10,000 documents to a list that already
// holds 10,000 rows (target under 1 s, the folder scan alone under 100 ms), and the longest stall of the
// main thread's event loop while a 50-page batch prints (target: no gap over 50 ms; medians of three
// batches). The batch needs the private print server (scripts/print-server.sh; source its env).
#include "bench/support/bench_documents.h"
#include "bench/support/widget_bench_main.h"
#include "collect/folder_scan.h"
#include "ui/dialog_prompts.h"
#include "ui/tarnwick_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDocuments = 10000;

// Answers the folder picker with one folder and every question with OK.
class FolderPrompts : public DialogPrompts {
public:
    explicit FolderPrompts(QString folder) : m_folder(std::move(folder)) {}
    Answer message(QWidget*, const QString&, Buttons) override { return Answer::Ok; }
    QStringList openDocuments(QWidget*) override { return {}; }
    QString chooseFolder(QWidget*) override { return m_folder; }
    std::optional<TicketChoice> editTicket(QWidget*, const PrintTicket&, const PrinterOptions&,
                                           int) override {
        return std::nullopt;
    }

private:
    QString m_folder;
};

const QTemporaryDir& DocumentFolder() {
    static QTemporaryDir folder;
    static bool filled = false;
    if (!filled) {
        for (int i = 0; i < kDocuments; ++i) {
            QFile file(folder.filePath(
                QStringLiteral("文档-%1.%2").arg(i, 5, 10, QChar('0')).arg(i % 3 ? "pdf" : "xps")));
            file.open(QIODevice::WriteOnly);
        }
        filled = true;
    }
    return folder;
}

QStringList ListedRows() {
    QStringList rows;
    rows.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i)
        rows << QStringLiteral("/home/user/已有文档/report-%1.pdf").arg(i);
    return rows;
}

void BM_ScanFolder(benchmark::State& state) {
    const QString folder = DocumentFolder().path();
    for (auto _ : state) {
        QStringList documents;
        CollectFolderDocuments(folder, documents, 1);
        if (documents.size() != kDocuments)
            state.SkipWithError("the scan missed documents");
    }
}
BENCHMARK(BM_ScanFolder)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AddFolderToFullList(benchmark::State& state) {
    const QString folder = DocumentFolder().path();
    const QStringList listed = ListedRows();
    for (auto _ : state) {
        state.PauseTiming();
        CTarnwickDlg dialog(std::make_unique<FolderPrompts>(folder));
        dialog.AddDocumentRows(listed);
        dialog.show();
        QApplication::processEvents();
        state.ResumeTiming();

        dialog.OnAddFolder();
        QApplication::processEvents(); // the list shows its new rows

        state.PauseTiming();
        if (dialog.documentList().rowCount() != 2 * kDocuments)
            state.SkipWithError("documents missing from the list");
        dialog.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddFolderToFullList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Copies of the generated fixtures making 50 pages: four of twelve pages and one of two.
QStringList FiftyPages(const QTemporaryDir& folder) {
    const QString fixtures = QStringLiteral(TARNWICK_FIXTURES);
    QStringList queue;
    for (int i = 0; i < 4; ++i) {
        queue << folder.filePath(QStringLiteral("twelve-%1.pdf").arg(i));
        QFile::copy(fixtures + QStringLiteral("/twelve-pages.pdf"), queue.back());
    }
    queue << folder.filePath(QStringLiteral("two.pdf"));
    QFile::copy(fixtures + QStringLiteral("/two-pages.pdf"), queue.back());
    return queue;
}

void BM_EventLoopStallDuringBatch(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_CUPS_ROOT")) {
        state.SkipWithError("no private print server (scripts/print-server.sh start, then source its env)");
        return;
    }
    const QTemporaryDir folder;
    const QStringList queue = FiftyPages(folder);
    double longestGapMs = 0;
    for (auto _ : state) {
        CTarnwickDlg dialog(std::make_unique<FolderPrompts>(QString()));
        dialog.AddDocumentRows(queue);
        auto* printer = static_cast<QComboBox*>(dialog.GetDlgItem(1024));
        printer->setCurrentIndex(printer->findText(qEnvironmentVariable("TARNWICK_TEST_PRINTER", "Office")));
        dialog.show();
        QApplication::processEvents();

        // A zero-length timer fires whenever the loop is free; the time between two firings is a stall.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        probe.start();
        dialog.OnStart();
        while (dialog.batchRunning())
            QApplication::processEvents(QEventLoop::AllEvents);
        probe.stop();
        longestGapMs = longest / 1e6;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        for (int row = 0; row < dialog.documentList().rowCount(); ++row) {
            if (dialog.documentList().status(row) != QStringLiteral("完成"))
                state.SkipWithError("a document did not print");
        }
        while (dialog.workerAlive())
            QApplication::processEvents();
    }
    state.counters["longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_EventLoopStallDuringBatch)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Leaving (close box, then "是") while a 200-page document prints: from the answer to the window being
// closed with the batch stopped and its threads returned (target: under 2 s).
void BM_LeaveDuringBatch(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_CUPS_ROOT")) {
        state.SkipWithError("no private print server (scripts/print-server.sh start, then source its env)");
        return;
    }
    const QTemporaryDir folder;
    const QString document = folder.filePath(QStringLiteral("long.pdf"));
    WriteFile(document, MakeDocument(200));
    int withinBounds = 0;
    for (auto _ : state) {
        CTarnwickDlg dialog(std::make_unique<FolderPrompts>(QString()));
        dialog.AddDocumentRow(document);
        auto* printer = static_cast<QComboBox*>(dialog.GetDlgItem(1024));
        printer->setCurrentIndex(printer->findText(qEnvironmentVariable("TARNWICK_TEST_PRINTER", "Office")));
        dialog.show();
        dialog.OnStart();
        // Well into the document: a page is being rendered when the answer comes.
        QElapsedTimer started;
        started.start();
        while (started.elapsed() < 1500)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QElapsedTimer clock;
        clock.start();
        dialog.LeaveNow(); // what "是" leads to, without the question
        while (dialog.isVisible() || dialog.workerAlive()) {
            // Past the bound the window has closed with its worker still running; the dialog's end would
            // then end this process, so the iteration ends here and says so.
            if (clock.elapsed() > 2 * CTarnwickDlg::kLeaveBound.count())
                break;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const bool withinBound =
            !dialog.workerAlive() && clock.elapsed() <= CTarnwickDlg::kLeaveBound.count();
        withinBounds += withinBound ? 1 : 0;
    }
    state.counters["within_bound"] = withinBounds;
}
BENCHMARK(BM_LeaveDuringBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
