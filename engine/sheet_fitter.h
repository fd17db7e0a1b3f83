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

// A fitted sheet of 8-bit RGB pixels. Every row has one spare byte before its first pixel, so an encoder can
// put a PNG filter byte there and filter the rows where they are; the pixels are the encoder's to overwrite.
struct Sheet {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool gray = false; // every pixel has equal red, green and blue

    RgbPixels view() const { return {pixels, width, height, stride}; }
};

class SheetFitter {
public:
    // Draws image onto a fresh white sheetWidth x sheetHeight sheet; an empty image (no pixels, or no width
    // or height) leaves the sheet all white. The result stays valid until the next call; it has no pixels
    // when the memory for the sheet cannot be had.
    Sheet fit(const RgbPixels& image, int sheetWidth, int sheetHeight);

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
    std::unique_ptr<unsigned char[]> m_ring; // the source rows in use, scaled across
    std::size_t m_ringCapacity = 0;
    std::vector<const unsigned char*> m_taps; // the ring rows one output row blends, top first
    std::vector<std::int32_t> m_accumulator;
};
