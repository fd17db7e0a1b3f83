/*
 * Builds page plans and derives others from them, down to the cells of a single side. PlanOfSides
 * picks sides but leaves the page list whole, because cells refer to pages by position in that
 * list.
 */
#include "engine/common/page_plan.h"

#include <algorithm>
#include <cmath>

PagePlan EveryPage(int pageCount, const PrintableArea& area) {
    PagePlan plan;
    for (int i = 0; i < pageCount; ++i) {
        plan.pages << i;
        plan.areas << area;
    }
    return plan;
}

QSize SheetPixelsForPaper(const QSizeF& paperPoints) {
    // Ten pixels a millimetre: 612 points are 8.5 inches, so 2159 pixels.
    constexpr double kPixelsPerPoint = 10.0 * 25.4 / 72.0;
    return {int(std::lround(paperPoints.width() * kPixelsPerPoint)),
            int(std::lround(paperPoints.height() * kPixelsPerPoint))};
}

PagePlan PlanOfSides(const PagePlan& plan, const QList<int>& sideNumbers) {
    PagePlan chosen = plan;
    if (!plan.imposed()) {
        chosen.layout = {};
        chosen.sides.clear();
        // A blank page (-1) is a blank side.
        for (int position = 0; position < plan.pages.size(); ++position)
            chosen.sides << PrintedSide{{plan.pages[position] < 0 ? -1 : position}};
        chosen.sideAreas = plan.areas;
    }
    const QList<PrintedSide> sides = chosen.sides;
    // Copied because chosen.sideAreas is cleared below while its old entries are still being
    // looked up.
    const QList<PrintableArea> areas = chosen.sideAreas;
    chosen.sides = SidesNumbered(sides, sideNumbers, chosen.layout.cellCount());
    chosen.sideAreas.clear();
    // With papers A, B, C, the numbers 0, 2, -1 give A, C, C, and a leading -1 takes A. Without
    // any papers nothing is added, and PlacedCells then returns an empty list for those sides.
    for (const int number : sideNumbers) {
        if (number >= 0 && number < areas.size())
            chosen.sideAreas << areas[number];
        else if (!chosen.sideAreas.isEmpty())
            chosen.sideAreas << chosen.sideAreas.last();
        else if (!areas.isEmpty())
            chosen.sideAreas << areas.first();
    }
    return chosen;
}

QList<PlacedCell> PlacedCells(const PagePlan& plan, int side) {
    QList<PlacedCell> placed;
    if (side < 0 || side >= plan.sides.size() || side >= plan.sideAreas.size())
        return placed;
    const QList<int>& cells = plan.sides[side].cells;
    const QList<QRectF> rects = plan.layout.cellCount() > 1
                                    ? CellRects(plan.layout, plan.sideAreas[side].printable)
                                    : QList<QRectF>(cells.size());
    for (qsizetype i = 0; i < std::min(cells.size(), rects.size()); ++i)
        placed << PlacedCell{cells[i], rects[i]};
    return placed;
}
