#pragma once
// Sheets are large, flat images that are written once and read back only as compressed data, so we encode
// them ourselves: one IDAT chunk, filter "up" on every row, ISA-L's fastest deflate level. The IDAT data is
// exactly what a PDF image with FlateDecode and Predictor 15 takes, so a job document can reuse it.

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <span>

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Encodes width x height 8-bit RGB pixels, rows stride bytes apart, as a complete PNG file: 8-bit gray
    // when gray says every pixel has equal red, green and blue, else RGB. The rows are filtered where they
    // are, so their pixels are gone afterwards; the byte before each row must be writable too (stride is at
    // least width * 3 + 1). The file's bytes stay valid until the next call; empty on failure. The writer
    // keeps its working buffers between calls, so reusing one writer for every page avoids fresh memory.
    std::span<const unsigned char> encodeInPlace(unsigned char* pixels, int width, int height,
                                                 std::ptrdiff_t stride, bool gray);

private:
    std::unique_ptr<unsigned char[]> m_levelBuffer; // the compressor's working memory
    std::unique_ptr<unsigned char[]> m_rows;        // the row above and this row, before filtering
    std::size_t m_rowsCapacity = 0;
    std::unique_ptr<unsigned char[]> m_file; // the PNG file
    std::size_t m_fileCapacity = 0;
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
