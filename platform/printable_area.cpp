#include "platform/printable_area.h"

#include "platform/job_options.h"

namespace {

constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

} // namespace

PrintableArea PrintableAreaOf(const MediaSize& media, Orientation orientation) {
    const double width = (media.width > 0 ? media.width : kA4Width) * kPointsPerHundredthMm;
    const double height = (media.height > 0 ? media.height : kA4Height) * kPointsPerHundredthMm;
    double left = media.left * kPointsPerHundredthMm, top = media.top * kPointsPerHundredthMm;
    double right = media.right * kPointsPerHundredthMm, bottom = media.bottom * kPointsPerHundredthMm;
    if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right >= width || top + bottom >= height)
        left = top = right = bottom = 0;
    PrintableArea area;
    if (orientation == Orientation::Portrait) {
        area.paper = QSizeF(width, height);
        area.printable = QRectF(left, top, width - left - right, height - top - bottom);
    } else {
        // Landscape turns the content a quarter counter-clockwise on the paper: the paper's left edge
        // becomes the top, its bottom edge the left, and so on.
        area.paper = QSizeF(height, width);
        area.printable = QRectF(bottom, left, height - bottom - top, width - left - right);
    }
    return area;
}
