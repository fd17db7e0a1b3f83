#pragma once
// Scales a page's pixels, undistorted and centred, onto a white A4-shaped RGB8 sheet. A separable triangle
// filter: bilinear when enlarging, averaging over the covered source pixels when reducing, so small text
// stays legible either way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct RgbPixels {
    const unsigned char* pixels = nullptr; // 8-bit RGB, three bytes a pixel
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // bytes from one row to the next
};

// A fitted sheet of 8-bit RGB pixels, whole.
struct Sheet {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool gray = false; // the page was all gray, so every pixel of the sheet has equal red, green and blue

    RgbPixels view() const { return {pixels, width, height, stride}; }
};

// Takes the sheet's rows top to bottom (sheetWidth RGB pixels each, valid during the call); false stops.
using SheetRowSink = std::function<bool(const unsigned char* row)>;

class SheetFitter {
public:
    // Draws image onto a fresh white sheetWidth x sheetHeight sheet, row by row into sink, so no whole
    // sheet is ever held; an empty image (no pixels, or no width or height) gives an all-white sheet. False
    // when the memory for the work cannot be had or sink refused a row.
    bool fit(const RgbPixels& image, int sheetWidth, int sheetHeight, const SheetRowSink& sink);

    // The same into a whole sheet of the fitter's, valid until the next call; without pixels when the memory
    // cannot be had.
    Sheet fit(const RgbPixels& image, int sheetWidth, int sheetHeight);

    // Every pixel has equal red, green and blue; scaling keeps it so (each channel gets the same weights).
    static bool isGray(const RgbPixels& image);

private:
    // For each output pixel along one axis: the first source pixel and taps weights (14-bit fixed point).
    struct Taps {
        std::vector<int> first;
        std::vector<std::int32_t> weights;
        int count = 0;
    };
    static Taps makeTaps(int sourceLength, int targetLength);

    std::unique_ptr<unsigned char[]> m_sheet; // for the whole-sheet form only
    std::size_t m_sheetCapacity = 0;
    std::unique_ptr<unsigned char[]> m_row; // the sheet row being made
    std::size_t m_rowCapacity = 0;
    std::unique_ptr<unsigned char[]> m_ring; // the source rows in use, scaled across
    std::size_t m_ringCapacity = 0;
    std::vector<const unsigned char*> m_taps; // the ring rows one output row blends, top first
    std::vector<std::int32_t> m_accumulator;
};
