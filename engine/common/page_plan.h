#pragma once
// Which pages of an open document go into its job, in the order they print, and the paper each one goes
// on. Made by the program once the document's page count (and, when the paper follows the pages, their
// sizes) is known, and followed by the render process in both print qualities.

#include "engine/common/imposition.h"
#include "engine/common/render_outcome.h"
#include "platform/printable_area.h"

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>

struct PagePlan {
    QList<int> pages;           // page indices (from 0) in print order; each at most once
    QList<PrintableArea> areas; // the paper of each page of `pages`, turned for the orientation
    QString refusal;            // why nothing of the document prints (a range past its end); empty if it does
    QString note;               // said of a document that prints all the same (pages asked for that it lacks)
    // Imposed: the sides of paper the pages print on, each with its paper (turned as the layout says) and
    // the cells' pages by their positions in `pages`. Empty: each page prints on a side of its own paper.
    SheetLayout layout;
    QList<PrintedSide> sides;
    QList<PrintableArea> sideAreas;

    bool refused() const { return !refusal.isEmpty(); }
    bool imposed() const { return !sides.isEmpty(); }
};

// Asked once the document is open. pageSizes holds each page's size in points when the planner asked for
// them (wantsPageSizes), else it is empty.
struct PagePlanner {
    std::function<PagePlan(int pageCount, const QList<QSizeF>& pageSizes)> plan;
    bool wantsPageSizes = false;

    explicit operator bool() const { return bool(plan); }
};

// Every page in document order, all on one paper.
PagePlan EveryPage(int pageCount, const PrintableArea& area);

// The standard mode's sheet for a paper: its shape at the density of the A4 sheet (ten pixels a
// millimetre, 2100 x 2970 for A4 upright).
QSize SheetPixelsForPaper(const QSizeF& paperPoints);

// The plan printing only the sides listed, in that order; -1 stands for a blank side (on the paper of the
// side before it, or of the first). A plan that is not imposed has a side for each page (a blank side for a
// blank page).
PagePlan PlanOfSides(const PagePlan& plan, const QList<int>& sideNumbers);

// The sides' cells as they lie on the paper: each cell's page position (-1 blank) and its rectangle in
// points from the paper's top left. One page a side has no rectangle: it goes where the unimposed page
// would.
struct PlacedCell {
    int position = -1;
    QRectF rect;
};
QList<PlacedCell> PlacedCells(const PagePlan& plan, int side);
