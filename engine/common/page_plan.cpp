#include "engine/common/page_plan.h"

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
    constexpr double kPixelsPerPoint = 10.0 * 25.4 / 72.0;
    return {int(std::lround(paperPoints.width() * kPixelsPerPoint)),
            int(std::lround(paperPoints.height() * kPixelsPerPoint))};
}
