#include "engine/common/manual_duplex.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A sheet as it goes through the printer: the side printed in each pass (-2: not printed yet).
struct Sheet {
    int front = -2;
    int back = -2;
};

enum class Bin { FaceDown, FaceUpReversed };

// Both passes through a printer with this bin, as the user handles the paper: the first pass's job, its
// pages reversed by the print system for a face-up bin, each sheet laid on the one before; the whole stack
// turned over into the tray, fed from the top; the second pass likewise. Returns the sheets in the order
// the first pass printed them.
std::vector<Sheet> printBothPasses(const QList<int>& sides, Bin bin) {
    const auto asPrinted = [bin](QList<int> job) {
        if (bin == Bin::FaceUpReversed)
            std::reverse(job.begin(), job.end());
        return job;
    };
    std::vector<Sheet> printed;
    for (const int position : asPrinted(DuplexPassPositions(int(sides.size()), DuplexPass::Fronts)))
        printed.push_back({sides[position], -2});
    // The output stack from the top: the last sheet printed lies on top. Turned over into the tray, its
    // bottom sheet is on top, fed first.
    std::vector<Sheet*> stackFromTop;
    for (auto sheet = printed.rbegin(); sheet != printed.rend(); ++sheet)
        stackFromTop.push_back(&*sheet);
    const std::vector<Sheet*> tray(stackFromTop.rbegin(), stackFromTop.rend());
    const QList<int> backs = asPrinted(DuplexPassPositions(int(sides.size()), DuplexPass::Backs));
    EXPECT_EQ(size_t(backs.size()), tray.size()) << "every sheet goes through the second pass";
    for (size_t i = 0; i < std::min(tray.size(), size_t(backs.size())); ++i)
        tray[i]->back = backs[qsizetype(i)] < 0 ? -1 : sides[backs[qsizetype(i)]];
    return printed;
}

struct PassCase {
    const char* name;
    QList<int> sides; // what each side in print order shows
    Bin bin;
};

class DuplexPassTest : public testing::TestWithParam<PassCase> {};

TEST_P(DuplexPassTest, EveryBackLandsOnItsFront) {
    const PassCase& c = GetParam();
    std::vector<Sheet> sheets = printBothPasses(c.sides, c.bin);
    std::sort(sheets.begin(), sheets.end(), [&](const Sheet& a, const Sheet& b) {
        return c.sides.indexOf(a.front) < c.sides.indexOf(b.front);
    });
    ASSERT_EQ(sheets.size(), size_t((c.sides.size() + 1) / 2));
    for (size_t i = 0; i < sheets.size(); ++i) {
        const qsizetype backAt = qsizetype(2 * i + 1);
        EXPECT_EQ(sheets[i].front, c.sides[qsizetype(2 * i)]) << "sheet " << i;
        EXPECT_EQ(sheets[i].back, backAt < c.sides.size() ? c.sides[backAt] : -1) << "sheet " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Bins, DuplexPassTest,
                         testing::Values(PassCase{"OneFaceDown", {0}, Bin::FaceDown},
                                         PassCase{"OneFaceUp", {0}, Bin::FaceUpReversed},
                                         PassCase{"FourFaceDown", {0, 1, 2, 3}, Bin::FaceDown},
                                         PassCase{"FourFaceUp", {0, 1, 2, 3}, Bin::FaceUpReversed},
                                         PassCase{"FiveFaceDown", {0, 1, 2, 3, 4}, Bin::FaceDown},
                                         PassCase{"FiveFaceUp", {0, 1, 2, 3, 4}, Bin::FaceUpReversed},
                                         PassCase{"ChosenPagesFaceUp", {7, 2, 5}, Bin::FaceUpReversed}),
                         [](const testing::TestParamInfo<PassCase>& row) { return row.param.name; });

TEST(DuplexPassTest, PositionsOfEachPass) {
    EXPECT_EQ(DuplexPassPositions(0, DuplexPass::Fronts), QList<int>{});
    EXPECT_EQ(DuplexPassPositions(0, DuplexPass::Backs), QList<int>{});
    EXPECT_EQ(DuplexPassPositions(5, DuplexPass::Fronts), (QList<int>{0, 2, 4}));
    EXPECT_EQ(DuplexPassPositions(5, DuplexPass::Backs), (QList<int>{1, 3, -1}));
    EXPECT_EQ(DuplexPassPositions(4, DuplexPass::Backs), (QList<int>{1, 3}));
}

TEST(DuplexPassTest, PlanOfPassKeepsEachPagesPaper) {
    PagePlan plan;
    plan.pages = {4, 1, 2};
    for (const double width : {100.0, 200.0, 300.0}) {
        PrintableArea area;
        area.paper = QSizeF(width, 400);
        plan.areas << area;
    }
    plan.note = QStringLiteral("kept");
    const PagePlan backs = PlanOfPass(plan, DuplexPass::Backs);
    EXPECT_EQ(backs.pages, plan.pages) << "each pass keeps the plan's pages; its sides choose";
    EXPECT_EQ(backs.sides, (QList<PrintedSide>{{{1}}, {{-1}}}));
    ASSERT_EQ(backs.sideAreas.size(), 2);
    EXPECT_EQ(backs.sideAreas[0].paper.width(), 200.0);
    EXPECT_EQ(backs.sideAreas[1].paper.width(), 300.0) << "the blank back is on its front's paper";
    EXPECT_EQ(backs.note, plan.note);
    const PagePlan fronts = PlanOfPass(plan, DuplexPass::Fronts);
    EXPECT_EQ(fronts.sides, (QList<PrintedSide>{{{0}}, {{2}}}));
}

// Imposed, a pass takes whole sides; on the short edge its backs are turned half round, its fronts not.
TEST(DuplexPassTest, PassesOfAnImposedPlanTakeSides) {
    PagePlan plan;
    plan.pages = {0, 1, 2, 3, 4, 5};
    plan.areas = QList<PrintableArea>(6);
    plan.layout = {2, 1};
    plan.sides = {{{0, 1}}, {{2, 3}}, {{4, 5}}};
    plan.sideAreas = QList<PrintableArea>(3);
    const PagePlan fronts = PlanOfPass(plan, DuplexPass::Fronts, true);
    EXPECT_EQ(fronts.sides, (QList<PrintedSide>{{{0, 1}}, {{4, 5}}}));
    const PagePlan backs = PlanOfPass(plan, DuplexPass::Backs, true);
    EXPECT_EQ(backs.sides, (QList<PrintedSide>{{{2, 3}, true}, {{-1, -1}, true}}));
    EXPECT_EQ(PlanOfPass(plan, DuplexPass::Backs).sides, (QList<PrintedSide>{{{2, 3}}, {{-1, -1}}}));
}

} // namespace
