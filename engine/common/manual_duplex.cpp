#include "engine/common/manual_duplex.h"

QList<int> DuplexPassPositions(int sideCount, DuplexPass pass) {
    QList<int> positions;
    const int first = pass == DuplexPass::Fronts ? 0 : 1;
    for (int position = first; position < sideCount; position += 2)
        positions << position;
    if (pass == DuplexPass::Backs && sideCount % 2 == 1)
        positions << -1;
    return positions;
}

PagePlan PlanOfPass(const PagePlan& plan, DuplexPass pass, bool shortEdge) {
    if (plan.refused())
        return plan;
    // A plan that is not imposed has a side for each page.
    const int sideCount = int(plan.imposed() ? plan.sides.size() : plan.pages.size());
    const QList<int> positions = DuplexPassPositions(sideCount, pass);
    PagePlan of = PlanOfSides(plan, positions);
    // A blank back is printed on the sheet of the last front: its paper.
    if (!positions.isEmpty() && positions.last() < 0 && !of.sideAreas.isEmpty())
        of.sideAreas.last() = (plan.imposed() ? plan.sideAreas : plan.areas).value(sideCount - 1);
    if (pass == DuplexPass::Backs && shortEdge)
        for (PrintedSide& side : of.sides)
            side.upsideDown = true;
    return of;
}
