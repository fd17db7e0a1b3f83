#pragma once
// Scales a page's pixels, undistorted and centred, onto a white A4-shaped RGB8 sheet. A separable triangle
// filter: bilinear when enlarging, averaging over the covered source pixels when reducing, so small text
// stays legible either way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct RgbPixels {
    const unsigned char* pixels = nullptr; // 8-bit RGB, three bytes a pixel
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes from one row to the next
};

class SheetFitter {
public:
    // Draws image onto a fresh white sheetWidth x sheetHeight sheet; an empty image (no pixels, or no width
    // or height) leaves the sheet all white. The result stays valid until the next call; it has no pixels
    // when the memory for the sheet cannot be had.
    RgbPixels fit(const RgbPixels& image, int sheetWidth, int sheetHeight);

private:
    // For each output pixel along one axis: the first source pixel and taps weights (14-bit fixed point).
    struct Taps {
        std::vector<int> first;
        std::vector<std::int32_t> weights;
        int count = 0;
    };
    static Taps makeTaps(int sourceLength, int targetLength);

    std::unique_ptr<unsigned char[]> m_sheet;
    std::size_t m_sheetCapacity = 0;
    std::unique_ptr<unsigned char[]> m_rows; // source rows scaled horizontally
    std::size_t m_rowsCapacity = 0;
    std::vector<std::int32_t> m_accumulator;
};
