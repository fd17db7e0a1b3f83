#pragma once
// Sheets are large, flat images that are written once and read back only as compressed data, so we encode
// them ourselves, row by row as they are made: one IDAT chunk, filter "up" on every row, ISA-L's fastest
// deflate level. The IDAT data is
// exactly what a PDF image with FlateDecode and Predictor 15 takes, so a job document can reuse it.

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <span>

struct isal_zstream;

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Starts a PNG file of width x height 8-bit pixels: gray when gray, else RGB. Rows are filtered and
    // compressed as they come, a few at a time, so no whole image is held. False when the memory cannot be
    // had. The writer keeps its buffers between images, so reusing one writer for every page avoids fresh
    // memory each time.
    bool begin(int width, int height, bool gray);
    // The next row: width RGB pixels; for a gray image every pixel's red, green and blue are equal.
    bool addRow(const unsigned char* rgb);
    // The complete file, valid until the next begin; empty on failure or when rows are missing.
    std::span<const unsigned char> finish();

    // All at once, rows stride bytes apart.
    std::span<const unsigned char> encode(const unsigned char* pixels, int width, int height,
                                          std::ptrdiff_t stride, bool gray);

private:
    bool compress(bool last);

    std::unique_ptr<isal_zstream> m_stream;
    std::unique_ptr<unsigned char[]> m_levelBuffer; // the compressor's working memory
    std::unique_ptr<unsigned char[]> m_above;       // the row above, unfiltered
    std::size_t m_aboveCapacity = 0;
    std::unique_ptr<unsigned char[]> m_strip; // filtered rows waiting for the compressor
    std::size_t m_stripCapacity = 0;
    std::size_t m_stripUsed = 0;
    std::unique_ptr<unsigned char[]> m_file; // the PNG file; only what is written of it is ever touched
    std::size_t m_fileCapacity = 0;
    std::size_t m_idatAt = 0; // where the IDAT chunk starts
    int m_width = 0;
    int m_height = 0;
    int m_rows = 0;
    bool m_gray = false;
    bool m_failed = true;
};

// A PNG's header and the concatenation of its IDAT chunks (a zlib stream of filtered rows).
struct PngImageData {
    int width = 0;
    int height = 0;
    int channels = 0; // 3 for RGB, 1 for gray
    QByteArray idat;
};

// True only for a well-formed (every chunk's CRC checked), non-interlaced 8-bit RGB or gray PNG without
// transparency, the kinds PngWriter writes.
bool ReadPngIdat(const QByteArray& png, PngImageData& image);
