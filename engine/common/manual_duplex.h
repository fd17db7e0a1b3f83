#pragma once
// Two-sided printing on a queue without a duplex unit: the fronts of the sheets go in one pass, the user
// turns the printed stack over and puts it back in the tray, then the backs go in a second pass.

#include "engine/common/page_plan.h"

#include <QList>

enum class DuplexPass { Fronts, Backs };

// The positions (in print order, from 0) of the sides of a pass over `sideCount` sides: the fronts are
// 0, 2, 4, ..., the backs 1, 3, 5, ..., and an odd count gets -1 (a blank side) as its last back.
//
// The order is the same for every output bin. A bin stacks each sheet on the one before, so the last sheet
// printed lies on top, face up or face down; turning the whole stack over puts the first sheet printed on
// top, and the tray feeds it first. So the n-th sheet fed in the second pass is the n-th sheet printed in
// the first, whatever the bin: the backs go in the order of their fronts. A print system that reverses the
// pages of a face-up bin's jobs reverses both passes alike, which keeps the pairs. The blank back matters
// there: the last front, reversed, comes out first and is fed first, and without its blank it would get
// the back of the sheet before it.
QList<int> DuplexPassPositions(int sideCount, DuplexPass pass);

// Values held by side (one a position), as a pass takes them: a blank back takes its front's.
template <typename Value> QList<Value> ValuesOfPass(const QList<Value>& values, DuplexPass pass) {
    QList<Value> of;
    for (const int position : DuplexPassPositions(int(values.size()), pass))
        of << values[position < 0 ? values.size() - 1 : position];
    return of;
}

// The plan of one pass: the plan's sides at the pass's positions (a plan that is not imposed has a side for
// each page), a blank side on the paper of the front it backs for a missing back. The pass keeps every page
// of the plan; those on none of its sides are not drawn.
//
// The user turns the stack over about its long edge, the edge along which the paper is fed, so the top of
// each back goes in where the top of its front did: the pairs come out as a long-edge job's would. Turned
// on the short edge (`shortEdge`, as a booklet's sheets are folded and read), a back must stand upside
// down against its front, so each back is printed turned half round.
PagePlan PlanOfPass(const PagePlan& plan, DuplexPass pass, bool shortEdge = false);
