#include "engine/page_rasteriser.h"
#include "engine/sheet_fitter.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

Rgb At(const RgbPixels& image, int x, int y) {
    const unsigned char* p = image.pixels + y * image.stride + 3 * x;
    return {p[0], p[1], p[2]};
}

// Enlarging, slight and strong reduction, and tiny images: a page whose left half is red and right half
// blue must come out red and blue in its target, with no colour bleeding past the target's edges and
// every pixel outside the target white.
TEST(SheetFitter, KeepsColoursExactAndMarginsWhiteAtEveryScale) {
    struct Case {
        int width, height, sheetWidth, sheetHeight;
    };
    const Case cases[] = {
        {1190, 1684, 2100, 2970}, // A4 at 144 dpi, enlarged
        {2382, 3368, 2100, 2970}, // A3, reduced a little
        {6000, 3000, 2100, 2970}, // far larger than the sheet
        {1684, 1190, 2970, 2100}, //
        {2, 3, 2100, 2970},       // tiny
        {1, 1, 2970, 2100},
    };
    SheetFitter fitter; // one fitter for all: its buffers are reused between sizes
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " on " << c.sheetWidth << "x" << c.sheetHeight);
        std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * 3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb colour = (c.width == 1 || x < c.width / 2) ? kRed : kBlue;
                unsigned char* p = &source[(static_cast<std::size_t>(y) * c.width + x) * 3];
                p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
            }
        const RgbPixels sheet =
            fitter.fit({source.data(), c.width, c.height, c.width * 3}, c.sheetWidth, c.sheetHeight);
        ASSERT_NE(sheet.pixels, nullptr);
        ASSERT_EQ(sheet.width, c.sheetWidth);
        ASSERT_EQ(sheet.height, c.sheetHeight);
        const QRect target = ComputeSheetTarget(c.sheetWidth, c.sheetHeight, c.width, c.height);

        for (int y = 0; y < c.sheetHeight; ++y) {
            for (int x = 0; x < c.sheetWidth; ++x) {
                const Rgb pixel = At(sheet, x, y);
                if (!target.contains(x, y)) {
                    ASSERT_EQ(pixel, kWhite) << x << "," << y;
                    continue;
                }
                // Away from the red-blue boundary (a few source pixels wide after scaling) colours are exact.
                const double u = (x - target.x() + 0.5) / target.width(); // 0..1 across the page
                const double margin = std::max(2.0 / c.width, 4.0 / target.width());
                if (c.width == 1 || u < 0.5 - margin)
                    ASSERT_EQ(pixel, kRed) << x << "," << y;
                else if (u > 0.5 + margin)
                    ASSERT_EQ(pixel, kBlue) << x << "," << y;
                else
                    ASSERT_EQ(pixel.g, 0) << x << "," << y; // a blend of the two, nothing else
            }
        }
    }
}

TEST(SheetFitter, NoImageGivesAWhiteSheet) {
    SheetFitter fitter;
    for (const RgbPixels& empty :
         {RgbPixels{}, RgbPixels{reinterpret_cast<const unsigned char*>("abc"), 0, 1, 3}}) {
        const RgbPixels sheet = fitter.fit(empty, 300, 200);
        ASSERT_NE(sheet.pixels, nullptr);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                ASSERT_EQ(At(sheet, x, y), kWhite);
    }
}

} // namespace
