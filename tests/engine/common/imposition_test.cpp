#include "engine/common/imposition.h"
#include "engine/common/page_plan.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

void PrintTo(const PrintedSide& side, std::ostream* out) {
    *out << '{';
    for (const int cell : side.cells)
        *out << cell << ' ';
    *out << '}';
}

namespace {

const QSizeF kA4(595.28, 841.89);
const QSizeF kA4Turned = kA4.transposed();

QList<PrintedSide> sides(std::initializer_list<QList<int>> cells) {
    QList<PrintedSide> list;
    for (const QList<int>& side : cells)
        list << PrintedSide{side};
    return list;
}

// The grid for each count, upright A4 paper: portrait pages two and six to a side go on turned paper.
TEST(ImpositionTest, ChoosesTheGridThatShowsPagesLargest) {
    const struct {
        int numberUp;
        QList<QSizeF> pages;
        int columns, rows;
        bool turned;
    } cases[] = {
        {2, {kA4}, 2, 1, true},
        {4, {kA4}, 2, 2, false},
        {6, {kA4}, 3, 2, true},
        {9, {kA4}, 3, 3, false},
        {16, {kA4}, 4, 4, false},
        {2, {kA4Turned}, 1, 2, false},
        {6, {kA4Turned}, 2, 3, false},
        {4, {kA4Turned}, 2, 2, true},
        // Mostly portrait pages win over one landscape page.
        {2, {kA4, kA4, kA4Turned}, 2, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numberUp << " up, " << c.pages.size() << " pages, first "
                                        << c.pages.first().width() << " wide");
        const SheetLayout layout = ChooseLayout(c.numberUp, c.pages, kA4);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.turned, c.turned);
    }
}

TEST(ImpositionTest, FillsSidesInOrderWithBlanksAtTheEnd) {
    const struct {
        const char* name;
        Imposing imposing;
        int pageCount;
        QList<PrintedSide> sides;
    } cases[] = {
        {"one up", {1}, 2, sides({{0}, {1}})},
        {"four up, last side part blank", {4}, 6, sides({{0, 1, 2, 3}, {4, 5, -1, -1}})},
        {"four up down then across", {4, false, CellOrder::DownThenAcross}, 4, sides({{0, 1, 2, 3}})},
        {"booklet of eight", {1, true}, 8, sides({{7, 0}, {1, 6}, {5, 2}, {3, 4}})},
        {"booklet of five: three blanks", {1, true}, 5, sides({{-1, 0}, {1, -1}, {-1, 2}, {3, 4}})},
        {"booklet of one", {1, true}, 1, sides({{-1, 0}, {-1, -1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Imposition imposition = Impose(c.imposing, c.pageCount, {kA4}, kA4);
        EXPECT_EQ(imposition.sides, c.sides);
    }
    const Imposition booklet = Impose({1, true}, 4, {kA4}, kA4);
    EXPECT_EQ(booklet.layout, (SheetLayout{2, 1, CellOrder::AcrossThenDown, false, true}));
}

// The cells' places: the order decides which grid cell a position takes; pages fit undistorted and centred.
TEST(ImpositionTest, CellsFollowTheOrderAndPagesFitCentred) {
    const QRectF printable(0, 0, 400, 600);
    const QList<QRectF> across = CellRects({2, 2, CellOrder::AcrossThenDown}, printable);
    const QList<QRectF> down = CellRects({2, 2, CellOrder::DownThenAcross}, printable);
    ASSERT_EQ(across.size(), 4);
    EXPECT_LT(across[1].left(), 200 + 10); // second cell: top right
    EXPECT_GT(across[1].left(), 200);
    EXPECT_LT(across[1].top(), 10);
    EXPECT_LT(down[1].left(), 10); // second cell: bottom left
    EXPECT_GT(down[1].top(), 300);
    for (const QRectF& cell : across)
        EXPECT_TRUE(printable.contains(cell));
    EXPECT_FALSE(across[0].intersects(across[1]));

    const QRectF fitted = FitInCell({200, 100}, QRectF(10, 20, 100, 100));
    EXPECT_DOUBLE_EQ(fitted.width(), 100);
    EXPECT_DOUBLE_EQ(fitted.height(), 50);
    EXPECT_DOUBLE_EQ(fitted.top(), 45);
}

// A pass over some sides: each side as it was, a blank side where -1 stands; an unimposed plan counts a
// side per page.
TEST(ImpositionTest, PlanOfSidesPicksSidesAndBlanks) {
    PagePlan plan;
    plan.pages = {4, 5, 6};
    const PrintableArea a4{kA4, QRectF(QPointF(10, 10), kA4 - QSizeF(20, 20))};
    plan.areas = {a4, a4, a4};
    const PagePlan odd = PlanOfSides(plan, {0, 2});
    EXPECT_EQ(odd.sides, sides({{0}, {2}}));
    EXPECT_EQ(odd.pages, plan.pages);
    const PagePlan backs = PlanOfSides(plan, {1, -1});
    EXPECT_EQ(backs.sides, sides({{1}, {-1}}));
    EXPECT_EQ(backs.sideAreas.size(), 2);
    EXPECT_TRUE(backs.sides[1].blank());
    PagePlan withBlankPage = plan;
    withBlankPage.pages[1] = -1; // a blank page of the plan is a blank side
    EXPECT_TRUE(PlanOfSides(withBlankPage, {0, 1}).sides[1].blank());

    PagePlan imposed = plan;
    const Imposition four = Impose({4}, 3, {kA4}, kA4);
    imposed.layout = four.layout;
    imposed.sides = four.sides;
    imposed.sideAreas = {a4};
    const PagePlan withBlank = PlanOfSides(imposed, {-1, 0});
    EXPECT_EQ(withBlank.sides, sides({{-1, -1, -1, -1}, {0, 1, 2, -1}}));
    EXPECT_EQ(PlacedCells(withBlank, 1).size(), 4);
    EXPECT_FALSE(PlacedCells(withBlank, 1).first().rect.isNull());
    EXPECT_TRUE(PlacedCells(backs, 0).first().rect.isNull()); // one a side: where the page always goes
}

} // namespace
