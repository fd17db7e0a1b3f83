#pragma once
// Sheets are large, flat RGB images that are written once and read back only as compressed data, so we
// encode them ourselves: one IDAT chunk, filter "up" on every row, libdeflate at a low level. The IDAT data
// is exactly what a PDF image with FlateDecode and Predictor 15 takes, so a job document can reuse it.

#include <QByteArray>
#include <cstddef>
#include <memory>

struct libdeflate_compressor;

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Encodes width x height RGB8 pixels, rows stride bytes apart, as a complete PNG file; empty on failure.
    // The writer keeps its working buffers between calls, so reusing one writer for every page avoids fresh
    // memory each time.
    QByteArray encodeRgb8(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride);

private:
    struct CompressorDeleter {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> m_compressor;
    std::unique_ptr<unsigned char[]> m_filtered;
    std::size_t m_filteredCapacity = 0;
};

// Reads the header of a PNG and the concatenation of its IDAT chunks (a zlib stream of filtered rows).
// True only for a well-formed (every chunk's CRC checked), non-interlaced 8-bit RGB PNG without
// transparency, the kind PngWriter writes.
bool ReadPngIdat(const QByteArray& png, int& width, int& height, QByteArray& idat);
