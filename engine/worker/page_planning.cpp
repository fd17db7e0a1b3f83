/*
 * Matches page sizes in points to the queue's papers, measured in hundredths of a millimetre, and
 * packs the choice into a planner callback that runs once the page count is known. A paper fixed
 * by the ticket is looked up once, when the planner is made; otherwise each page is matched by its
 * own size. The callback fills the plan's pages, its areas and the shared paper list in step, and
 * imposing then regroups them by side.
 */
#include "engine/worker/page_planning.h"

#include "platform/printable_area.h"

#include <algorithm>
#include <cmath>

namespace {

// A point is 1/72 inch and an inch 2540 hundredths of a millimetre, so 595.28 points come to
// 21000, the width of A4.
constexpr double kHundredthMmPerPoint = 2540.0 / 72.0;
constexpr int kSameSizeTolerance = 200; // 2 mm

MediaSize bareA4() {
    return {kDefaultMediaName, kA4Width, kA4Height};
}

MediaSize queueA4(const QList<MediaSize>& offered) {
    for (const MediaSize& size : offered)
        if (size.name == kDefaultMediaName)
            return size;
    return bareA4();
}

// The plan's pages onto sides: each side on the paper of its first page (of the first page of all, for a
// side that is all blanks), turned when the layout says so; the job's papers become the sides'.
void ImposePlan(PagePlan& plan, const Imposing& imposing, const QList<QSizeF>& pageSizes,
                Orientation orientation, QList<MediaSize>& papers) {
    QList<QSizeF> shapes;
    for (const int index : plan.pages)
        shapes << pageSizes.value(index, plan.areas.first().paper);
    const Imposition imposition = Impose(imposing, int(plan.pages.size()), shapes, plan.areas.first().paper);
    plan.layout = imposition.layout;
    plan.sides = imposition.sides;
    const Orientation sideOrientation =
        imposition.layout.turned
            ? (orientation == Orientation::Portrait ? Orientation::Landscape : Orientation::Portrait)
            : orientation;
    // Cells hold positions in the plan, so the list by page is kept while papers is refilled by
    // side. A side with cells -1 and 3 takes the paper of position 3.
    const QList<MediaSize> pagePapers = papers;
    papers.clear();
    for (const PrintedSide& side : plan.sides) {
        const auto first =
            std::find_if(side.cells.begin(), side.cells.end(), [](int cell) { return cell >= 0; });
        const MediaSize paper = pagePapers.value(first == side.cells.end() ? 0 : *first);
        papers << paper;
        plan.sideAreas << PrintableAreaOf(paper, sideOrientation);
    }
}

} // namespace

MediaSize PaperForPage(QSizeF pagePoints, const QList<MediaSize>& offered) {
    const int a = int(std::lround(pagePoints.width() * kHundredthMmPerPoint));
    const int b = int(std::lround(pagePoints.height() * kHundredthMmPerPoint));
    // Comparing short with short and long with long lets a landscape page match a size listed
    // upright.
    const int shortSide = std::min(a, b), longSide = std::max(a, b);
    const MediaSize* larger = nullptr;
    for (const MediaSize& size : offered) {
        const int sizeShort = std::min(size.width, size.height), sizeLong = std::max(size.width, size.height);
        if (std::abs(sizeShort - shortSide) <= kSameSizeTolerance &&
            std::abs(sizeLong - longSide) <= kSameSizeTolerance)
            return size;
        // Here the fit has no tolerance, and of equal areas the first offered stays. The areas are
        // doubles because A0, 84100 by 118900, would overflow an int.
        if (sizeShort >= shortSide && sizeLong >= longSide &&
            (!larger || double(sizeShort) * sizeLong < double(std::min(larger->width, larger->height)) *
                                                           std::max(larger->width, larger->height)))
            larger = &size;
    }
    return larger ? *larger : queueA4(offered);
}

std::optional<MediaSize> ChosenPaper(const PaperChoice& paper, const QList<MediaSize>& offered) {
    switch (paper.kind) {
    case PaperChoice::Kind::Default:
        return queueA4(offered);
    case PaperChoice::Kind::Named:
        for (const MediaSize& size : offered)
            if (size.name == paper.media)
                return size;
        return std::nullopt;
    case PaperChoice::Kind::ByPageSize:
        break;
    }
    return std::nullopt;
}

PagePlanner MakePagePlanner(const PrintTicket& ticket, const QList<MediaSize>& offered,
                            Orientation orientation, std::shared_ptr<QList<MediaSize>> papers) {
    PagePlanner planner;
    // Imposing chooses its grid by the pages' shapes.
    planner.wantsPageSizes = ticket.paper.kind == PaperChoice::Kind::ByPageSize || !ticket.imposing.none();
    const std::optional<MediaSize> chosen = ChosenPaper(ticket.paper, offered);
    planner.plan = [selection = ticket.pages, imposing = ticket.imposing, offered, chosen, orientation,
                    papers](int pageCount, const QList<QSizeF>& pageSizes) {
        const ResolvedPages resolved = ResolvePages(selection, pageCount);
        PagePlan plan;
        plan.refusal = resolved.refusal;
        plan.note = resolved.note;
        // Cleared before the refusal check, so a refused plan leaves no papers from an earlier
        // one.
        papers->clear();
        if (plan.refused())
            return plan;
        plan.pages = resolved.pages;
        for (const int index : plan.pages) {
            // A page whose size could not be read goes on A4, where its drawing then fails as it would.
            const MediaSize paper =
                chosen ? *chosen : PaperForPage(pageSizes.value(index, QSizeF(595.28, 841.89)), offered);
            *papers << paper;
            plan.areas << PrintableAreaOf(paper, orientation);
        }
        // Runs last because it reads the areas and papers by page; afterwards papers has one entry
        // a side, while plan.areas stays by page.
        if (!imposing.none())
            ImposePlan(plan, imposing, pageSizes, orientation, *papers);
        return plan;
    };
    return planner;
}
