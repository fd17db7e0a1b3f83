#include "png_writer.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <new>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Level 2 compresses these sheets about as well as zlib's default at a fraction of the time.
constexpr int kCompressionLevel = 2;
constexpr unsigned char kFilterUp = 2;

void putBigEndian32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

std::uint32_t getBigEndian32(const unsigned char* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

// Writes a chunk's length, type, data and CRC at out; the data must already be at out + 8.
std::size_t finishChunk(unsigned char* out, const char type[4], std::size_t dataLength) {
    putBigEndian32(out, static_cast<std::uint32_t>(dataLength));
    std::memcpy(out + 4, type, 4);
    const std::uint32_t crc = libdeflate_crc32(0, out + 4, 4 + dataLength);
    putBigEndian32(out + 8 + dataLength, crc);
    return 12 + dataLength;
}

} // namespace

void PngWriter::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

PngWriter::PngWriter() : m_compressor(libdeflate_alloc_compressor(kCompressionLevel)) {
    if (!m_compressor)
        throw std::bad_alloc();
}

PngWriter::~PngWriter() = default;

QByteArray PngWriter::encodeRgb8(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t filteredSize = (rowBytes + 1) * static_cast<std::size_t>(height);
    if (m_filteredCapacity < filteredSize) {
        m_filtered.reset(new (std::nothrow) unsigned char[filteredSize]);
        m_filteredCapacity = m_filtered ? filteredSize : 0;
        if (!m_filtered)
            return {};
    }
    unsigned char* out = m_filtered.get();
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + y * stride;
        *out++ = kFilterUp;
        if (y == 0) {
            std::memcpy(out, row, rowBytes);
        } else {
            const unsigned char* above = row - stride;
            for (std::size_t i = 0; i < rowBytes; ++i)
                out[i] = static_cast<unsigned char>(row[i] - above[i]);
        }
        out += rowBytes;
    }

    const std::size_t bound = libdeflate_zlib_compress_bound(m_compressor.get(), filteredSize);
    const std::size_t headerSize = sizeof kSignature + 12 + 13;
    QByteArray png(static_cast<qsizetype>(headerSize + 12 + bound + 12), Qt::Uninitialized);
    auto* base = reinterpret_cast<unsigned char*>(png.data());
    std::memcpy(base, kSignature, sizeof kSignature);
    std::size_t at = sizeof kSignature;

    unsigned char* ihdr = base + at + 8;
    putBigEndian32(ihdr, static_cast<std::uint32_t>(width));
    putBigEndian32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // colour type: RGB
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // not interlaced
    at += finishChunk(base + at, "IHDR", 13);

    const std::size_t compressed =
        libdeflate_zlib_compress(m_compressor.get(), m_filtered.get(), filteredSize, base + at + 8, bound);
    if (compressed == 0)
        return {};
    at += finishChunk(base + at, "IDAT", compressed);
    at += finishChunk(base + at, "IEND", 0);
    png.truncate(static_cast<qsizetype>(at));
    return png;
}

bool ReadPngIdat(const QByteArray& png, int& width, int& height, QByteArray& idat) {
    const auto* data = reinterpret_cast<const unsigned char*>(png.constData());
    const std::size_t size = static_cast<std::size_t>(png.size());
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    idat.clear();
    bool haveHeader = false;
    std::size_t at = sizeof kSignature;
    while (size - at >= 12) {
        const std::uint32_t length = getBigEndian32(data + at);
        if (length > size - at - 12)
            return false;
        const unsigned char* type = data + at + 4;
        const unsigned char* body = data + at + 8;
        if (libdeflate_crc32(0, type, 4 + std::size_t{length}) != getBigEndian32(body + length))
            return false;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (haveHeader || length != 13)
                return false;
            const std::uint32_t w = getBigEndian32(body);
            const std::uint32_t h = getBigEndian32(body + 4);
            if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
                return false;
            if (body[8] != 8 || body[9] != 2 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            haveHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!haveHeader)
                return false;
            idat.append(reinterpret_cast<const char*>(body), length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return haveHeader && !idat.isEmpty();
        } else if (std::memcmp(type, "tRNS", 4) == 0 ||
                   (std::isupper(type[0]) && std::memcmp(type, "PLTE", 4) != 0)) {
            return false; // transparency, or a critical chunk whose meaning we would ignore
        }
        at += 12 + std::size_t{length};
    }
    return false;
}
