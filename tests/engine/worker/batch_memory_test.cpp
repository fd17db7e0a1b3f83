#include "engine/batch/print_job.h"
#include "engine/common/page_memory_budget.h"
#include "engine/worker/print_worker.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class OutcomeCollector : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<PrintProgressEvent*>(event);
        if (progress->kind == PrintProgressEvent::Kind::DocumentDone)
            outcomes.push_back(progress->outcome);
        return true;
    }
    std::vector<DocumentOutcome> outcomes;
};

// A page of large-pages.pdf: 1200 points square, 2400 x 2400 pixels at 144 dpi.
constexpr std::size_t kPageNeed = PageMemoryNeed(2400, 2400);

struct BudgetCase {
    const char* name;
    std::size_t budget;
};

void PrintTo(const BudgetCase& row, std::ostream* out) {
    *out << row.name;
}

class BatchMemoryTest : public testing::TestWithParam<BudgetCase> {};

} // namespace

// Two documents of large pages render side by side, four threads in all, yet the pages they hold at once
// never pass the batch's budget; a page larger than the whole budget still renders, alone.
TEST_P(BatchMemoryTest, LargePagesOfTwoDocumentsStayWithinTheBudget) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("large-pages.pdf")),
                       FixturePath(QStringLiteral("large-pages.pdf"))};
    batch.destination = PrintDestination::PdfFolder();
    PageMemoryBudget budget(GetParam().budget);
    OutcomeCollector collector;
    PrintBatch(batch, &collector, nullptr, budget);
    QCoreApplication::sendPostedEvents(&collector);

    ASSERT_EQ(collector.outcomes.size(), 2u);
    for (const DocumentOutcome& outcome : collector.outcomes) {
        EXPECT_TRUE(outcome.printed()) << outcome.reason().toStdString();
        EXPECT_EQ(outcome.pagesRendered, 3);
    }
    EXPECT_LE(budget.highWater(), std::max(budget.bytes(), kPageNeed));
    EXPECT_GE(budget.highWater(), kPageNeed); // every page reserved what it draws in
    EXPECT_EQ(budget.held(), 0u);
}

namespace {

// The summed resident memory of this process's render processes, sampled every 2 ms while it lives, each
// counted above the least it was seen at (what it holds between pages: the program, MuPDF, the document).
class RenderProcessMemory {
public:
    RenderProcessMemory() : m_sampler([this](std::stop_token done) { sample(done); }) {}

    // The most the render processes held at once beyond their own, and how many there were.
    std::size_t peakBytes() {
        m_sampler.request_stop();
        m_sampler.join();
        std::map<pid_t, long> least;
        for (const auto& sample : m_samples)
            for (const auto& [pid, pages] : sample)
                least[pid] = least.count(pid) ? std::min(least[pid], pages) : pages;
        long peak = 0;
        for (const auto& sample : m_samples) {
            long above = 0;
            for (const auto& [pid, pages] : sample)
                above += pages - least[pid];
            peak = std::max(peak, above);
        }
        m_processes = least.size();
        return std::size_t(peak) * std::size_t(::sysconf(_SC_PAGESIZE));
    }
    std::size_t processes() const { return m_processes; }

private:
    void sample(std::stop_token done) {
        const pid_t self = ::getpid();
        while (!done.stop_requested()) {
            std::map<pid_t, long> sample;
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                bool number = false;
                const pid_t pid = pid_t(entry.toInt(&number));
                if (!number)
                    continue;
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = stat.readAll();
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (!line.contains("(tarnwick-render)") || fields.size() < 2 || fields[1].toInt() != self)
                    continue;
                QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
                if (statm.open(QIODevice::ReadOnly)) {
                    const QList<QByteArray> pages = statm.readAll().split(' ');
                    if (pages.size() > 1)
                        sample[pid] = pages[1].toLong();
                }
            }
            m_samples.push_back(std::move(sample));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::vector<std::map<pid_t, long>> m_samples;
    std::size_t m_processes = 0;
    std::jthread m_sampler; // last: started once the rest is there
};

// MuPDF's store, glyphs and what else a process keeps from page to page, beyond any page's share.
constexpr std::size_t kProcessSlack = std::size_t{32} << 20;

} // namespace

// Pages six transparency groups deep take about six times their raster, far more than their estimate; the
// render processes drawing them side by side still hold no more than the budget between them (each beyond
// what it keeps between pages), however many cores there are, and every page prints.
TEST(BatchMemoryTest, RenderProcessesHoldNoMoreThanTheBudgetOnPagesOfNestedGroups) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("nested-groups.pdf")),
                       FixturePath(QStringLiteral("nested-groups.pdf"))};
    batch.destination = PrintDestination::PdfFolder();
    // One page fits, two do not: the estimate alone (8 bytes a pixel) would let five draw at once.
    PageMemoryBudget budget(std::size_t{256} << 20);
    OutcomeCollector collector;
    RenderProcessMemory memory;
    PrintBatch(batch, &collector, nullptr, budget);
    QCoreApplication::sendPostedEvents(&collector);
    const std::size_t peak = memory.peakBytes();

    ASSERT_EQ(collector.outcomes.size(), 2u);
    for (const DocumentOutcome& outcome : collector.outcomes) {
        EXPECT_TRUE(outcome.printed()) << outcome.reason().toStdString();
        EXPECT_EQ(outcome.pagesRendered, 3);
    }
    EXPECT_GT(budget.highWater(), kPageNeed * 2); // the pages grew past their estimate
    EXPECT_LE(budget.highWater(), budget.bytes());
    EXPECT_LE(peak, budget.bytes() + memory.processes() * kProcessSlack)
        << (peak >> 20) << " MiB in " << memory.processes() << " render processes";
    EXPECT_EQ(budget.held(), 0u);
    std::printf("render processes: %zu, page memory at most %zu MiB, budget's high water %zu MiB\n",
                memory.processes(), peak >> 20, budget.highWater() >> 20);
}

INSTANTIATE_TEST_SUITE_P(Budgets, BatchMemoryTest,
                         testing::Values(BudgetCase{"OnePageFits", kPageNeed * 3 / 2},
                                         BudgetCase{"ThreePagesFit", kPageNeed * 3},
                                         BudgetCase{"NoPageFits", kPageNeed / 2}),
                         [](const testing::TestParamInfo<BudgetCase>& row) { return row.param.name; });
