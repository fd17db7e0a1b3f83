/*
 * Scales an RGB picture onto a white sheet with a triangle filter, first across and then down, in
 * fixed-point arithmetic. makeTaps works out beforehand, for each output position, the first
 * source pixel and the weights of those that follow it. The row-by-row fit scales source rows into
 * a small ring, blends them into one sheet row and hands that to a sink; the other fit is a sink
 * that gathers the rows into a whole sheet. The buffers belong to the fitter and are reused, so a
 * returned sheet is overwritten by the next one.
 */
#include "engine/render/sheet_fitter.h"

#include "engine/common/sheet_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// One is 16,384 in this scale. A full white sum is 255 * 16,384 = 4,177,920, far inside 32 bits.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
// Half a unit, added before the shift so that it rounds to nearest instead of down.
constexpr std::int32_t kRounding = 1 << (kWeightBits - 1);

// Returns room for at least size bytes, or null. Growing loses the old contents. After a failed
// allocation the capacity is 0, so the next call tries again. Asking an unused buffer for 0 bytes
// also gives null, which callers take as failure.
unsigned char* ensure(std::unique_ptr<unsigned char[]>& buffer, std::size_t& capacity, std::size_t size) {
    if (capacity < size) {
        buffer.reset(new (std::nothrow) unsigned char[size]);
        capacity = buffer ? size : 0;
    }
    return buffer.get();
}

// One row of RGB pixels to its new width; Taps is the taps count when known at compile time, else 0.
template <int Taps>
void scaleRowWith(const unsigned char* in, unsigned char* out, int width, int count, const int* first,
                  const std::int32_t* weights) {
    // A count fixed at compile time lets the compiler unroll the inner loop.
    const int taps = Taps ? Taps : count;
    for (int x = 0; x < width; ++x, weights += taps) {
        const unsigned char* src = in + first[x] * 3;
        // Two weights of 8,192 on values 100 and 101 give 1,646,592; with the rounding added and
        // the shift, the result is 101.
        std::int32_t r = kRounding, g = kRounding, b = kRounding;
        for (int k = 0; k < taps; ++k) {
            r += weights[k] * src[3 * k];
            g += weights[k] * src[3 * k + 1];
            b += weights[k] * src[3 * k + 2];
        }
        out[3 * x] = static_cast<unsigned char>(r >> kWeightBits);
        out[3 * x + 1] = static_cast<unsigned char>(g >> kWeightBits);
        out[3 * x + 2] = static_cast<unsigned char>(b >> kWeightBits);
    }
}

void scaleRow(const unsigned char* in, unsigned char* out, int width, int count, const int* first,
              const std::int32_t* weights) {
    switch (count) {
    // Happens when the source is a single pixel wide: makeTaps otherwise gives two taps or more.
    case 1:
        return scaleRowWith<1>(in, out, width, count, first, weights);
    case 2: // any enlargement
        return scaleRowWith<2>(in, out, width, count, first, weights);
    case 3: // reductions down to one half
        return scaleRowWith<3>(in, out, width, count, first, weights);
    default:
        return scaleRowWith<0>(in, out, width, count, first, weights);
    }
}

// One output row as the weighted sum of count source rows, length bytes each; runs along whole rows, which
// the compiler vectorises.
void blendRows(const unsigned char* const* rows, std::size_t length, int count, const std::int32_t* weights,
               unsigned char* out, std::int32_t* accumulator) {
    // Two rows are blended in a single pass, without the accumulator.
    if (count == 2) {
        const unsigned char* a = rows[0];
        const unsigned char* b = rows[1];
        const std::int32_t wa = weights[0], wb = weights[1];
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>((wa * a[i] + wb * b[i] + kRounding) >> kWeightBits);
        return;
    }
    std::fill(accumulator, accumulator + length, kRounding);
    for (int k = 0; k < count; ++k) {
        const std::int32_t weight = weights[k];
        const unsigned char* in = rows[k];
        if (weight != 0)
            for (std::size_t i = 0; i < length; ++i)
                accumulator[i] += weight * in[i];
    }
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(accumulator[i] >> kWeightBits);
}

} // namespace

// Both lengths must be positive. Enlarging uses a support of one source pixel; reducing widens it
// to 1 / scale, so that all source pixels contribute. From 2 pixels to 4, output 1 has its centre
// at 0.75 and takes pixels 0 and 1 with weights 0.75 and 0.25, stored as 12,288 and 4,096.
SheetFitter::Taps SheetFitter::makeTaps(int sourceLength, int targetLength) {
    const double scale = static_cast<double>(targetLength) / sourceLength;
    const double support = scale >= 1.0 ? 1.0 : 1.0 / scale;
    Taps taps;
    // Source pixel centres strictly within support of an output centre: never more than ceil(2 * support).
    taps.count = std::clamp(static_cast<int>(std::ceil(2 * support)), 1, sourceLength);
    taps.first.resize(static_cast<std::size_t>(targetLength));
    taps.weights.assign(static_cast<std::size_t>(targetLength) * static_cast<std::size_t>(taps.count), 0);
    std::vector<double> raw(static_cast<std::size_t>(taps.count));
    for (int out = 0; out < targetLength; ++out) {
        const double centre = (out + 0.5) / scale;
        // The first pixel whose centre lies strictly above centre - support. The clamp keeps the
        // whole run of taps inside the source; taps it pushes out of the support get weight 0. The
        // result never falls as out grows, which the ring in fit depends on.
        const int first = std::clamp(static_cast<int>(std::floor(centre - support - 0.5)) + 1, 0,
                                     sourceLength - taps.count);
        double total = 0;
        for (int k = 0; k < taps.count; ++k) {
            const double distance = std::abs(first + k + 0.5 - centre) / support;
            raw[static_cast<std::size_t>(k)] = distance < 1.0 ? 1.0 - distance : 0.0;
            total += raw[static_cast<std::size_t>(k)];
        }
        if (total <= 0) { // cannot happen for a centre inside the image; take the nearest pixel all the same
            const int nearest = std::clamp(static_cast<int>(centre), first, first + taps.count - 1);
            raw.assign(raw.size(), 0.0);
            raw[static_cast<std::size_t>(nearest - first)] = 1.0;
            total = 1.0;
        }
        taps.first[static_cast<std::size_t>(out)] = first;
        std::int32_t* weights =
            &taps.weights[static_cast<std::size_t>(out) * static_cast<std::size_t>(taps.count)];
        std::int32_t sum = 0;
        int largest = 0;
        for (int k = 0; k < taps.count; ++k) {
            weights[k] =
                static_cast<std::int32_t>(std::lround(raw[static_cast<std::size_t>(k)] / total * kWeightOne));
            sum += weights[k];
            if (weights[k] > weights[largest])
                largest = k;
        }
        // From 4 pixels to 2, output 0 rounds to 7,022, 7,022, 2,341 and 0, which is 16,385; the
        // first of the largest becomes 7,021. Correcting the largest weight changes its share the
        // least.
        weights[largest] += kWeightOne - sum; // the weights sum to exactly one, so white stays white
    }
    return taps;
}

// A picture without pixels counts as gray, as its sheet is plain white. Differences are gathered
// over a row and tested once at its end. The answer for the source holds for the scaled sheet too,
// because the three channels get the same weights.
bool SheetFitter::isGray(const RgbPixels& image) {
    if (!image.pixels)
        return true;
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* row = image.pixels + y * image.stride;
        unsigned differs = 0;
        for (int i = 0; i < image.width * 3; i += 3)
            differs |=
                static_cast<unsigned>(row[i] ^ row[i + 1]) | static_cast<unsigned>(row[i] ^ row[i + 2]);
        if (differs != 0)
            return false;
    }
    return true;
}

Sheet SheetFitter::fit(const RgbPixels& image, int sheetWidth, int sheetHeight) {
    const std::size_t stride = static_cast<std::size_t>(sheetWidth) * 3;
    unsigned char* sheet = ensure(m_sheet, m_sheetCapacity, stride * static_cast<std::size_t>(sheetHeight));
    if (!sheet)
        return {};
    unsigned char* next = sheet;
    const bool fitted = fit(image, sheetWidth, sheetHeight, [&](const unsigned char* row) {
        // The row has to be copied, since the other fit passes the same buffer each time.
        std::memcpy(next, row, stride);
        next += stride;
        return true;
    });
    if (!fitted)
        return {};
    return {sheet, sheetWidth, sheetHeight, static_cast<std::ptrdiff_t>(stride), isGray(image)};
}

// Sends the sheet's rows to the sink from top to bottom, in one buffer that the next row
// overwrites. Returns false as soon as the sink does, or when a buffer cannot be allocated.
bool SheetFitter::fit(const RgbPixels& image, int sheetWidth, int sheetHeight, const SheetRowSink& sink) {
    const std::size_t sheetStride = static_cast<std::size_t>(sheetWidth) * 3;
    unsigned char* row = ensure(m_row, m_rowCapacity, sheetStride);
    if (!row)
        return false;
    std::memset(row, 255, sheetStride);
    const auto whiteRows = [&](int count) {
        for (int y = 0; y < count; ++y)
            if (!sink(row))
                return false;
        return true;
    };
    // Without pixels the target is empty and the whole sheet goes out white.
    const QRect target =
        image.pixels ? SheetTargetOnSheet(sheetWidth, sheetHeight, image.width, image.height) : QRect();
    const int left = target.x(), top = target.y(), width = target.width(), height = target.height();
    if (width <= 0 || height <= 0)
        return whiteRows(sheetHeight);

    // Source rows are scaled across as the output rows first need them, into a ring just deep enough for
    // one output row's taps: taps only move down the page, so a row leaves the ring once no later output
    // row uses it.
    const Taps across = makeTaps(image.width, width);
    const Taps down = makeTaps(image.height, height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t ringRows = static_cast<std::size_t>(down.count);
    unsigned char* ring = ensure(m_ring, m_ringCapacity, rowBytes * ringRows);
    if (!ring)
        return false;
    m_accumulator.resize(rowBytes);
    m_taps.resize(ringRows);
    if (!whiteRows(top))
        return false;
    unsigned char* out = row + static_cast<std::size_t>(left) * 3; // the margins beside it stay white
    int scaled = 0; // source rows before this one are scaled, or never needed
    for (int y = 0; y < height; ++y) {
        const int first = down.first[static_cast<std::size_t>(y)];
        scaled = std::max(scaled, first);
        // Rows still in the ring are not scaled again. With two taps, source row 5 goes into slot
        // 5 % 2 = 1, over row 3, while row 4 stays in slot 0.
        for (; scaled < first + down.count; ++scaled)
            scaleRow(image.pixels + scaled * image.stride,
                     ring + rowBytes * (static_cast<std::size_t>(scaled) % ringRows), width, across.count,
                     across.first.data(), across.weights.data());
        // Lists the slots in source order, since the ring may have wrapped and the weights follow
        // that order.
        for (std::size_t k = 0; k < ringRows; ++k)
            m_taps[k] = ring + rowBytes * ((static_cast<std::size_t>(first) + k) % ringRows);
        blendRows(m_taps.data(), rowBytes, down.count, &down.weights[static_cast<std::size_t>(y) * ringRows],
                  out, m_accumulator.data());
        if (!sink(row))
            return false;
    }
    // The bottom margin uses the same buffer, so the last picture row must be wiped from it first.
    std::memset(out, 255, rowBytes);
    return whiteRows(sheetHeight - top - height);
}
