/*
 * Resamples an RGB image in two passes and sets it on a white sheet. fit() takes the target
 * rectangle from ComputeSheetTarget, whitens the margins round it, scales every source row across
 * into m_rows, then blends those rows downwards straight into the rectangle. makeTaps works out
 * the weights for one axis and serves both passes. The buffers live on between calls, so a result
 * is overwritten by the next fit() and one fitter cannot serve two threads at once.
 */
#include "sheet_fitter.h"

#include "page_rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Weights are fractions of 16384. A white pixel sums to 255 * 16384 + 8192 = 4,186,112, well
// inside 32 bits, and shifts back down to 255.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
constexpr std::int32_t kRounding = 1 << (kWeightBits - 1);

// Grows the buffer but never shrinks it. Growing drops the old contents and new memory is not
// initialised, so callers must write each byte before reading it.
unsigned char* ensure(std::unique_ptr<unsigned char[]>& buffer, std::size_t& capacity, std::size_t size) {
    if (capacity < size) {
        buffer.reset(new unsigned char[size]);
        capacity = size;
    }
    return buffer.get();
}

} // namespace

// Both lengths must be above zero. The triangle reaches one source pixel either side of the centre
// when enlarging, and 1 / scale pixels when reducing, so that no source pixel is skipped.
SheetFitter::Taps SheetFitter::makeTaps(int sourceLength, int targetLength) {
    const double scale = static_cast<double>(targetLength) / sourceLength;
    const double support = scale >= 1.0 ? 1.0 : 1.0 / scale;
    Taps taps;
    // Wide enough for the whole triangle wherever its start falls between pixels: 3 taps when
    // enlarging, 5 when halving. The cap at sourceLength keeps the upper bound of the clamp below
    // from going negative.
    taps.count = std::min(sourceLength, static_cast<int>(std::ceil(support)) * 2 + 1);
    taps.first.resize(static_cast<std::size_t>(targetLength));
    taps.weights.assign(static_cast<std::size_t>(targetLength) * static_cast<std::size_t>(taps.count), 0);
    std::vector<double> raw(static_cast<std::size_t>(taps.count));
    for (int out = 0; out < targetLength; ++out) {
        // Pixel centres lie at half positions; without the 0.5 the picture would shift towards one
        // edge.
        const double centre = (out + 0.5) / scale;
        int first = static_cast<int>(std::floor(centre - support));
        // At the edges the window slides inside the image, and dividing by total makes up for the
        // part of the triangle that is cut off.
        first = std::clamp(first, 0, sourceLength - taps.count);
        double total = 0;
        for (int k = 0; k < taps.count; ++k) {
            const double distance = std::abs(first + k + 0.5 - centre) / support;
            raw[static_cast<std::size_t>(k)] = distance < 1.0 ? 1.0 - distance : 0.0;
            total += raw[static_cast<std::size_t>(k)];
        }
        if (total <= 0) { // only possible at the very edge: take the nearest source pixel
            const int nearest = std::clamp(static_cast<int>(centre), first, first + taps.count - 1);
            raw.assign(raw.size(), 0.0);
            raw[static_cast<std::size_t>(nearest - first)] = 1.0;
            total = 1.0;
        }
        taps.first[static_cast<std::size_t>(out)] = first;
        std::int32_t* weights =
            &taps.weights[static_cast<std::size_t>(out) * static_cast<std::size_t>(taps.count)];
        // Rounding can miss the exact sum, and the largest weight takes the difference. Reducing 4
        // pixels to 2, output 0 has raw values 0.75, 0.75, 0.25, 0, which round to 7022, 7022,
        // 2341, 0. That is 16385, so the first becomes 7021.
        std::int32_t sum = 0;
        int largest = 0;
        for (int k = 0; k < taps.count; ++k) {
            weights[k] =
                static_cast<std::int32_t>(std::lround(raw[static_cast<std::size_t>(k)] / total * kWeightOne));
            sum += weights[k];
            if (weights[k] > weights[largest])
                largest = k;
        }
        weights[largest] += kWeightOne - sum; // the weights sum to exactly one, so white stays white
    }
    return taps;
}

// The image must not point into an earlier result of this fitter, as the sheet is written while
// the image is still being read.
RgbPixels SheetFitter::fit(const RgbPixels& image, int sheetWidth, int sheetHeight) {
    const std::size_t sheetStride = static_cast<std::size_t>(sheetWidth) * 3;
    unsigned char* sheet =
        ensure(m_sheet, m_sheetCapacity, sheetStride * static_cast<std::size_t>(sheetHeight));
    const RgbPixels result{sheet, sheetWidth, sheetHeight, static_cast<std::ptrdiff_t>(sheetStride)};
    if (!image.pixels || image.width <= 0 || image.height <= 0) {
        std::memset(sheet, 255, sheetStride * static_cast<std::size_t>(sheetHeight));
        return result;
    }

    const QRect target = ComputeSheetTarget(sheetWidth, sheetHeight, image.width, image.height);
    const int left = target.x(), top = target.y();
    const int width = std::min(target.width(), sheetWidth - left);
    const int height = std::min(target.height(), sheetHeight - top);
    if (width <= 0 || height <= 0) {
        std::memset(sheet, 255, sheetStride * static_cast<std::size_t>(sheetHeight));
        return result;
    }

    // White margins only: the target rectangle is overwritten below.
    std::memset(sheet, 255, sheetStride * static_cast<std::size_t>(top));
    const int below = top + height;
    std::memset(sheet + sheetStride * static_cast<std::size_t>(below), 255,
                sheetStride * static_cast<std::size_t>(sheetHeight - below));
    const std::size_t leftBytes = static_cast<std::size_t>(left) * 3;
    const std::size_t rightBytes = sheetStride - leftBytes - static_cast<std::size_t>(width) * 3;
    for (int y = top; y < below; ++y) {
        unsigned char* row = sheet + sheetStride * static_cast<std::size_t>(y);
        std::memset(row, 255, leftBytes);
        std::memset(row + sheetStride - rightBytes, 255, rightBytes);
    }

    // Horizontal pass: every source row to the target width.
    const Taps across = makeTaps(image.width, width);
    // The intermediate rows are packed without padding, so the vertical pass can treat a row as
    // one flat run of bytes, whatever the channel.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    unsigned char* rows = ensure(m_rows, m_rowsCapacity, rowBytes * static_cast<std::size_t>(image.height));
    const int acrossCount = across.count;
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* in = image.pixels + y * image.stride;
        unsigned char* out = rows + rowBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const unsigned char* src = in + across.first[static_cast<std::size_t>(x)] * 3;
            const std::int32_t* w =
                &across.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(acrossCount)];
            std::int32_t r = kRounding, g = kRounding, b = kRounding;
            for (int k = 0; k < acrossCount; ++k) {
                r += w[k] * src[3 * k];
                g += w[k] * src[3 * k + 1];
                b += w[k] * src[3 * k + 2];
            }
            out[3 * x] = static_cast<unsigned char>(r >> kWeightBits);
            out[3 * x + 1] = static_cast<unsigned char>(g >> kWeightBits);
            out[3 * x + 2] = static_cast<unsigned char>(b >> kWeightBits);
        }
    }

    // Vertical pass: runs along whole rows, which the compiler vectorises.
    const Taps down = makeTaps(image.height, height);
    m_accumulator.resize(rowBytes);
    std::int32_t* acc = m_accumulator.data();
    for (int y = 0; y < height; ++y) {
        const std::int32_t* w =
            &down.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down.count)];
        const unsigned char* first =
            rows + rowBytes * static_cast<std::size_t>(down.first[static_cast<std::size_t>(y)]);
        // Starting from half a unit makes the final shift round to nearest instead of down.
        std::fill(acc, acc + rowBytes, kRounding);
        for (int k = 0; k < down.count; ++k) {
            const std::int32_t weight = w[k];
            // The tap count is generous, so zero weights are common, and each one skipped saves a
            // pass over a whole row.
            if (weight == 0)
                continue;
            const unsigned char* in = first + rowBytes * static_cast<std::size_t>(k);
            for (std::size_t i = 0; i < rowBytes; ++i)
                acc[i] += weight * in[i];
        }
        unsigned char* out = sheet + sheetStride * static_cast<std::size_t>(top + y) + leftBytes;
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<unsigned char>(acc[i] >> kWeightBits);
    }
    return result;
}
