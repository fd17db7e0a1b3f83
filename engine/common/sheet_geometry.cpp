/*
 * Places an image on the sheet without distorting it and settles a sheet's pixel size and folder.
 * ComputeSheetTarget fits the image to the axis that binds and centres it on the other;
 * SheetTargetOnSheet then cuts that rectangle to the sheet. Both SheetShape constructors add the
 * slash that pagePath relies on when it appends a file name.
 */
#include "engine/common/sheet_geometry.h"

#include <algorithm>

namespace {

// The A4-shaped sheet at 144 dpi's density, upright.
constexpr int kPortraitWidth = 2100;
constexpr int kPortraitHeight = 2970;

} // namespace

SheetShape::SheetShape(const QString& scratchFolder, Orientation orientation)
    : folder(scratchFolder.endsWith(QLatin1Char('/')) ? scratchFolder : scratchFolder + QLatin1Char('/')),
      width(orientation == Orientation::Landscape ? kPortraitHeight : kPortraitWidth),
      height(orientation == Orientation::Landscape ? kPortraitWidth : kPortraitHeight) {}

SheetShape::SheetShape(const QString& scratchFolder, QSize pixels)
    : folder(scratchFolder.endsWith(QLatin1Char('/')) ? scratchFolder : scratchFolder + QLatin1Char('/')),
      width(pixels.width()), height(pixels.height()) {}

QSize SheetSize(Orientation orientation) {
    // Just the two sizes are read from the shape, so the folder can stay empty here.
    const SheetShape shape({}, orientation);
    return {shape.width, shape.height};
}

QRect ComputeSheetTarget(int sheetWidth, int sheetHeight, int imageWidth, int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0 || sheetWidth <= 0 || sheetHeight <= 0)
        return {};
    // Ratios are compared in single precision, as the sheet step always has: equal-looking shapes fill the
    // sheet exactly instead of leaving a one-pixel margin.
    const float sheetRatio = static_cast<float>(static_cast<double>(sheetWidth) / sheetHeight);
    const float imageRatio = static_cast<float>(static_cast<double>(imageWidth) / imageHeight);
    if (sheetRatio < imageRatio) {
        // The image is the wider shape, so the width binds: 1000 x 1000 on 2100 x 2970 gives q =
        // 2100 and top = 435, half of the 870 left over. The product is taken in long long because
        // a large image can take it past the int range.
        const double q = static_cast<double>(static_cast<long long>(imageHeight) * sheetWidth) / imageWidth;
        const int top = static_cast<int>(static_cast<int>(sheetHeight - q) * 0.5);
        return QRect(0, top, sheetWidth, static_cast<int>(q));
    }
    if (imageRatio < sheetRatio) {
        const double q = static_cast<double>(static_cast<long long>(imageWidth) * sheetHeight) / imageHeight;
        const int left = static_cast<int>(static_cast<int>(sheetWidth - q) * 0.5);
        return QRect(left, 0, static_cast<int>(q), sheetHeight);
    }
    return QRect(0, 0, sheetWidth, sheetHeight);
}

QRect SheetTargetOnSheet(int sheetWidth, int sheetHeight, int imageWidth, int imageHeight) {
    const QRect target = ComputeSheetTarget(sheetWidth, sheetHeight, imageWidth, imageHeight);
    const int left = std::max(target.x(), 0), top = std::max(target.y(), 0);
    return QRect(left, top, std::min(target.width(), sheetWidth - left),
                 std::min(target.height(), sheetHeight - top));
}
