#include "png_writer.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <new>
#include <utility>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Level 1 compresses a sheet four to five times faster than libdeflate's fastest levels, for files about a
// fifth larger.
constexpr int kCompressionLevel = 1;
constexpr std::size_t kLevelBufferSize = ISAL_DEF_LVL1_DEFAULT;
constexpr unsigned char kFilterUp = 2;
constexpr std::size_t kHeaderSize = sizeof kSignature + 12 + 13; // signature and IHDR
constexpr std::size_t kChunkSize = 12;                           // length, type and CRC around the data

void putBigEndian32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

std::uint32_t getBigEndian32(const unsigned char* in) {
    // Each byte is widened before its shift: a plain unsigned char would promote to int, and a top
    // byte of 0x80 or more shifted by 24 would not fit it.
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

// Writes a chunk's length, type, data and CRC at out; the data must already be at out + 8.
std::size_t finishChunk(unsigned char* out, const char type[4], std::size_t dataLength) {
    putBigEndian32(out, static_cast<std::uint32_t>(dataLength));
    std::memcpy(out + 4, type, 4);
    // The CRC covers the type and the data but not the length, hence the start at out + 4.
    const std::uint32_t crc = libdeflate_crc32(0, out + 4, 4 + dataLength);
    putBigEndian32(out + 8 + dataLength, crc);
    return 12 + dataLength;
}

// ISA-L's compressor leaves the upper halves of the AVX registers dirty; the SSE code compiled for the rest
// of the sheet step then runs at a fraction of its speed until they are cleared.
__attribute__((target("avx"))) void clearUpperAvx() {
    _mm256_zeroupper();
}

void afterCompressor() {
    // The CPU is asked once; without AVX the vzeroupper instruction would be illegal, so the call
    // is skipped.
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        clearUpperAvx();
}

// Where a compressed stream of size bytes surely fits: deflate's stored blocks cost 5 bytes a 64 KiB, zlib's
// frame 6, and ISA-L wants some room to spare.
std::size_t compressBound(std::size_t size) {
    return size + size / 64 + 1024;
}

// Grows a buffer but never shrinks it, and does not carry the old contents over. A failed
// allocation leaves it null with capacity 0, so a later call tries again.
bool ensure(std::unique_ptr<unsigned char[]>& buffer, std::size_t& capacity, std::size_t size) {
    if (capacity < size) {
        buffer.reset(new (std::nothrow) unsigned char[size]);
        capacity = buffer ? size : 0;
    }
    return buffer != nullptr;
}

} // namespace

PngWriter::PngWriter() : m_levelBuffer(new unsigned char[kLevelBufferSize]) {}

PngWriter::~PngWriter() = default;

std::span<const unsigned char> PngWriter::encodeInPlace(unsigned char* pixels, int width, int height,
                                                        std::ptrdiff_t stride, bool gray) {
    const std::size_t inRow = static_cast<std::size_t>(width) * 3;
    const std::size_t outRow = gray ? static_cast<std::size_t>(width) : inRow;
    const std::size_t filteredSize = (outRow + 1) * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || stride < static_cast<std::ptrdiff_t>(inRow + 1) ||
        filteredSize > UINT32_MAX / 2)
        return {};
    if (!ensure(m_rows, m_rowsCapacity, 2 * outRow))
        return {};
    if (!ensure(m_file, m_fileCapacity, kHeaderSize + kChunkSize + compressBound(filteredSize) + kChunkSize))
        return {};

    // The filtered rows go one after the other from the spare byte before the first row. Each lands at or
    // before where its own pixels were, so only the row above needs keeping, unfiltered, aside.
    unsigned char* filtered = pixels - 1;
    unsigned char* above = m_rows.get();
    unsigned char* current = above + outRow;
    std::memset(above, 0, outRow);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = pixels + y * stride;
        if (gray) {
            for (std::size_t x = 0; x < outRow; ++x)
                current[x] = in[3 * x];
        } else {
            std::memcpy(current, in, outRow);
        }
        unsigned char* out = filtered + (outRow + 1) * static_cast<std::size_t>(y);
        *out++ = kFilterUp;
        for (std::size_t i = 0; i < outRow; ++i)
            out[i] = static_cast<unsigned char>(current[i] - above[i]);
        std::swap(above, current);
    }

    unsigned char* base = m_file.get();
    std::memcpy(base, kSignature, sizeof kSignature);
    std::size_t at = sizeof kSignature;
    unsigned char* ihdr = base + at + 8;
    putBigEndian32(ihdr, static_cast<std::uint32_t>(width));
    putBigEndian32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;            // bits per sample
    ihdr[9] = gray ? 0 : 2; // colour type: gray or RGB
    ihdr[10] = 0;           // deflate
    ihdr[11] = 0;           // adaptive filtering
    ihdr[12] = 0;           // not interlaced
    at += finishChunk(base + at, "IHDR", 13);

    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.level = kCompressionLevel;
    stream.level_buf = m_levelBuffer.get();
    stream.level_buf_size = kLevelBufferSize;
    stream.gzip_flag = IGZIP_ZLIB;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = filtered;
    stream.avail_in = static_cast<std::uint32_t>(filteredSize);
    stream.next_out = base + at + 8;
    stream.avail_out = static_cast<std::uint32_t>(compressBound(filteredSize));
    const int status = isal_deflate_stateless(&stream);
    afterCompressor();
    if (status != COMP_OK)
        return {};
    at += finishChunk(base + at, "IDAT", stream.total_out);
    at += finishChunk(base + at, "IEND", 0);
    return {base, at};
}

// May leave image partly filled when it returns false, so its contents count only after true.
bool ReadPngIdat(const QByteArray& png, PngImageData& image) {
    const auto* data = reinterpret_cast<const unsigned char*>(png.constData());
    const std::size_t size = static_cast<std::size_t>(png.size());
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    QByteArray& idat = image.idat;
    idat.clear();
    bool haveHeader = false;
    std::size_t at = sizeof kSignature;
    // Twelve bytes is the smallest chunk, one without data. The length check below keeps at from
    // passing size, so the unsigned subtraction cannot wrap.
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
            if (body[8] != 8 || (body[9] != 0 && body[9] != 2) || body[10] != 0 || body[11] != 0 ||
                body[12] != 0)
                return false;
            image.width = static_cast<int>(w);
            image.height = static_cast<int>(h);
            image.channels = body[9] == 2 ? 3 : 1;
            haveHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!haveHeader)
                return false;
            // One zlib stream may be split over several IDAT chunks at any byte, so their data is
            // joined in file order.
            idat.append(reinterpret_cast<const char*>(body), length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            // The only way to succeed: a file that ends before IEND is refused, and bytes after it
            // are not looked at.
            return haveHeader && !idat.isEmpty();
        } else if (std::memcmp(type, "tRNS", 4) == 0 ||
                   (std::isupper(type[0]) && std::memcmp(type, "PLTE", 4) != 0)) {
            return false; // transparency, or a critical chunk whose meaning we would ignore
        }
        // Reached by PLTE and by ancillary chunks such as tEXt too, which are passed over once
        // their CRC has matched.
        at += 12 + std::size_t{length};
    }
    return false;
}
