#include "engine/batch/print_job.h"
#include "engine/common/page_memory_budget.h"
#include "engine/worker/print_worker.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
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

INSTANTIATE_TEST_SUITE_P(Budgets, BatchMemoryTest,
                         testing::Values(BudgetCase{"OnePageFits", kPageNeed * 3 / 2},
                                         BudgetCase{"ThreePagesFit", kPageNeed * 3},
                                         BudgetCase{"NoPageFits", kPageNeed / 2}),
                         [](const testing::TestParamInfo<BudgetCase>& row) { return row.param.name; });
