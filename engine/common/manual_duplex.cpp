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

PagePlan PlanOfPass(const PagePlan& plan, DuplexPass pass) {
    PagePlan of = plan;
    of.pages.clear();
    of.areas.clear();
    if (plan.refused())
        return of;
    for (const int position : DuplexPassPositions(int(plan.pages.size()), pass))
        of.pages << (position < 0 ? -1 : plan.pages[position]);
    of.areas = ValuesOfPass(plan.areas, pass);
    return of;
}
