#include "engine/common/sheet_geometry.h"
#include "engine/render/sheet_fitter.h"
#include "engine/render_client/page_rasteriser.h"

#include <cstdint>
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
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " on " << c.sheetWidth << "x" << c.sheetHeight);
            std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * 3);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const Rgb colour = (c.width == 1 || x < c.width / 2) ? kRed : kBlue;
                    unsigned char* p = &source[(static_cast<std::size_t>(y) * c.width + x) * 3];
                    p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
                }
            const Sheet fitted =
                fitter.fit({source.data(), c.width, c.height, c.width * 3}, c.sheetWidth, c.sheetHeight);
            const RgbPixels sheet = fitted.view();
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
                    // Away from the red-blue boundary (a few source pixels wide after scaling) colours are
                    // exact.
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
        }();
    }
}

TEST(SheetFitter, NoImageGivesAWhiteSheet) {
    SheetFitter fitter;
    for (const RgbPixels& empty :
         {RgbPixels{}, RgbPixels{reinterpret_cast<const unsigned char*>("abc"), 0, 1, 3}}) {
        const Sheet sheet = fitter.fit(empty, 300, 200);
        ASSERT_NE(sheet.pixels, nullptr);
        EXPECT_TRUE(sheet.gray);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                ASSERT_EQ(At(sheet.view(), x, y), kWhite);
    }
}

// The sheet is gray exactly when every pixel has equal red, green and blue: one coloured source pixel that
// survives scaling makes it a colour sheet.
TEST(SheetFitter, SaysWhetherTheSheetIsGray) {
    struct Case {
        const char* name;
        int width, height, colouredX, colouredY; // -1: no coloured pixel
        bool gray;
    };
    const Case cases[] = {
        {"gray, enlarged", 300, 400, -1, -1, true},
        {"gray, reduced", 4000, 5000, -1, -1, true},
        {"one coloured pixel at the top", 300, 400, 10, 0, false},
        {"one coloured pixel at the bottom", 300, 400, 299, 399, false},
        {"one coloured pixel, reduced", 4000, 5000, 2000, 4999, false},
    };
    SheetFitter fitter;
    for (const Case& c : cases) {
        std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * 3);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<unsigned char>((i / 3) * 37 % 256);
        if (c.colouredX >= 0)
            source[(static_cast<std::size_t>(c.colouredY) * c.width + c.colouredX) * 3 + 1] ^= 0x80;
        EXPECT_EQ(fitter.fit({source.data(), c.width, c.height, c.width * 3}, 2100, 2970).gray, c.gray)
            << c.name;
    }
}

std::uint64_t Fnv1a(const RgbPixels& image) {
    std::uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* row = image.pixels + y * image.stride;
        for (int i = 0; i < image.width * 3; ++i)
            hash = (hash ^ row[i]) * 1099511628211ull;
    }
    return hash;
}

// Pixel-exact output, recorded from the fitter as first written: any change to the scaling arithmetic or
// to the order rows are scaled and blended in shows here. Noise makes every tap and weight count.
TEST(SheetFitter, GivesTheRecordedPixels) {
    struct Case {
        int width, height, sheetWidth, sheetHeight;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {1190, 1684, 2100, 2970, 0x431dfcc247707d74ull}, // enlarged, fills the sheet
        {1224, 1584, 2100, 2970, 0xe964b8c784b58e91ull}, // enlarged, wider: margins above and below
        {1000, 3000, 2100, 2970,
         0xfec3705b31eba819ull}, // taller than the sheet, reduced a little: margins left and right
        {700, 5000, 2100, 2970, 0x154292c4fdf8c50cull},  // far taller than the sheet
        {4000, 2000, 2100, 2970, 0x34bd487e7278b27aull}, // wide, reduced strongly, far shorter than the sheet
        {2382, 3368, 420, 594, 0xabf7956ce5297789ull},   // reduced to a fifth
        {37, 23, 297, 210, 0xb563dee709bfde9dull},       // tiny, enlarged eightfold
        {1, 1, 30, 20, 0x71c2f53cb50ae0bdull},
    };
    SheetFitter fitter;
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * 3);
            for (unsigned char& byte : source) {
                seed = seed * 1664525u + 1013904223u;
                byte = static_cast<unsigned char>(seed >> 24);
            }
            const Sheet sheet =
                fitter.fit({source.data(), c.width, c.height, c.width * 3}, c.sheetWidth, c.sheetHeight);
            ASSERT_NE(sheet.pixels, nullptr);
            EXPECT_FALSE(sheet.gray);
            EXPECT_EQ(Fnv1a(sheet.view()), c.hash)
                << c.width << "x" << c.height << " on " << c.sheetWidth << "x" << c.sheetHeight;
        }();
    }
}

} // namespace
