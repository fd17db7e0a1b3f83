/*
 * Builds a PNG in memory row by row and, separately, takes the compressed image data back out of
 * one. begin sizes the buffers, writes the signature and IHDR and points the compressor past the
 * room left for the IDAT length and type; addRow filters rows into a strip that compress feeds to
 * the deflate stream; finish ends the stream and closes IDAT around the data where it lies.
 * m_failed keeps the calls in order: it is clear only from a successful begin until finish or a
 * failure. ReadPngIdat uses none of the writer's state.
 */
#include "engine/common/png_writer.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <memory>
#include <new>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Level 1 compresses a sheet four to five times faster than libdeflate's fastest levels, for files about a
// fifth larger.
constexpr int kCompressionLevel = 1;
constexpr std::size_t kLevelBufferSize = ISAL_DEF_LVL1_DEFAULT;
constexpr unsigned char kFilterUp = 2;
// 8 + 12 + 13 = 33 bytes, so IDAT starts at offset 33.
constexpr std::size_t kHeaderSize = sizeof kSignature + 12 + 13; // signature and IHDR
constexpr std::size_t kChunkSize = 12;                           // length, type and CRC around the data
constexpr std::size_t kStripRows = 16; // rows filtered before the compressor takes them

void putBigEndian32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

std::uint32_t getBigEndian32(const unsigned char* in) {
    // Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

// Writes a chunk's length, type, data and CRC at out; the data must already be at out + 8.
std::size_t finishChunk(unsigned char* out, const char type[4], std::size_t dataLength) {
    putBigEndian32(out, static_cast<std::uint32_t>(dataLength));
    std::memcpy(out + 4, type, 4);
    // The CRC covers the type and the data but not the length.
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
    // The processor is asked once. Without AVX the clearing instruction does not exist and would
    // end the process.
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        clearUpperAvx();
}

// Where a compressed stream of size bytes surely fits, with room to spare: only what is written of it is
// ever touched.
std::size_t compressBound(std::size_t size) {
    return size + size / 8 + 1024;
}

bool ensure(std::unique_ptr<unsigned char[]>& buffer, std::size_t& capacity, std::size_t size) {
    // Grows only, and does not carry the old contents over. After a failed allocation the capacity
    // is 0, so the next begin tries again.
    if (capacity < size) {
        buffer.reset(new (std::nothrow) unsigned char[size]);
        capacity = buffer ? size : 0;
    }
    return buffer != nullptr;
}

} // namespace

PngWriter::PngWriter()
    : m_stream(std::make_unique<isal_zstream>()), m_levelBuffer(new unsigned char[kLevelBufferSize]) {}

PngWriter::~PngWriter() = default;

bool PngWriter::begin(int width, int height, bool gray) {
    // Set first, so that every early return below leaves a writer that refuses rows.
    m_failed = true;
    m_width = width;
    m_height = height;
    m_gray = gray;
    m_rows = 0;
    m_stripUsed = 0;
    const std::size_t outRow = static_cast<std::size_t>(width) * (gray ? 1 : 3);
    const std::size_t filteredSize = (outRow + 1) * static_cast<std::size_t>(height);
    // The limit keeps the sizes within the compressor's 32-bit counters: 2147483647 filtered bytes
    // give a bound of about 2.42 billion, below 4294967295. A negative size became a huge number
    // in the casts above, but is refused here before it sizes a buffer.
    if (width <= 0 || height <= 0 || filteredSize > UINT32_MAX / 2)
        return false;
    // For 100 x 50 RGB, a row is 300 bytes and 301 with its filter byte: the strip takes 16 * 301
    // = 4816 bytes, and 15050 filtered bytes get a bound of 17955 in a file buffer of 18012.
    if (!ensure(m_above, m_aboveCapacity, outRow) ||
        !ensure(m_strip, m_stripCapacity, (outRow + 1) * kStripRows) ||
        !ensure(m_file, m_fileCapacity, kHeaderSize + kChunkSize + compressBound(filteredSize) + kChunkSize))
        return false;
    // The first row has none above it, and PNG filters it against zeros. The buffer may still hold
    // the last row of an earlier image.
    std::memset(m_above.get(), 0, outRow);

    unsigned char* base = m_file.get();
    std::memcpy(base, kSignature, sizeof kSignature);
    unsigned char* ihdr = base + sizeof kSignature + 8;
    putBigEndian32(ihdr, static_cast<std::uint32_t>(width));
    putBigEndian32(ihdr + 4, static_cast<std::uint32_t>(height));
    ihdr[8] = 8;            // bits per sample
    ihdr[9] = gray ? 0 : 2; // colour type: gray or RGB
    ihdr[10] = 0;           // deflate
    ihdr[11] = 0;           // adaptive filtering
    ihdr[12] = 0;           // not interlaced
    m_idatAt = sizeof kSignature + finishChunk(base + sizeof kSignature, "IHDR", 13);

    isal_zstream& stream = *m_stream;
    isal_deflate_init(&stream);
    // Set after isal_deflate_init, which puts the stream's fields back to their defaults.
    stream.level = kCompressionLevel;
    stream.level_buf = m_levelBuffer.get();
    stream.level_buf_size = kLevelBufferSize;
    // PNG wants a zlib stream, with its header and checksum, not bare deflate data.
    stream.gzip_flag = IGZIP_ZLIB;
    stream.flush = NO_FLUSH;
    // Leaves 8 bytes for the length and type, which finish fills in once the compressed size is
    // known.
    stream.next_out = base + m_idatAt + 8;
    stream.avail_out = static_cast<std::uint32_t>(compressBound(filteredSize));
    m_failed = false;
    return true;
}

bool PngWriter::addRow(const unsigned char* rgb) {
    if (m_failed || m_rows >= m_height)
        return false;
    unsigned char* above = m_above.get();
    unsigned char* out = m_strip.get() + m_stripUsed;
    *out++ = kFilterUp;
    const std::size_t width = static_cast<std::size_t>(m_width);
    if (m_gray) {
        for (std::size_t x = 0; x < width; ++x) {
            // Gray input still has three bytes a pixel; the first stands for all three.
            const unsigned char value = rgb[3 * x];
            // The difference wraps modulo 256, as the filter requires: 3 below 5 is stored as 254.
            // above[x] is replaced only after it has been used.
            out[x] = static_cast<unsigned char>(value - above[x]);
            above[x] = value;
        }
        m_stripUsed += width + 1;
    } else {
        for (std::size_t i = 0; i < 3 * width; ++i)
            out[i] = static_cast<unsigned char>(rgb[i] - above[i]);
        std::memcpy(above, rgb, 3 * width);
        m_stripUsed += 3 * width + 1;
    }
    ++m_rows;
    // Compresses once another row would not fit: with 301-byte rows and 4816 bytes, the 15th row
    // leaves exactly one more place and the 16th triggers it. A strip kept from a larger image
    // gathers more rows first.
    return m_stripUsed + (m_gray ? width : 3 * width) + 1 <= m_stripCapacity || compress(false);
}

bool PngWriter::compress(bool last) {
    isal_zstream& stream = *m_stream;
    stream.next_in = m_strip.get();
    stream.avail_in = static_cast<std::uint32_t>(m_stripUsed);
    stream.end_of_stream = last ? 1 : 0;
    const int status = isal_deflate(&stream);
    afterCompressor();
    // The strip can be refilled from its start because the check below fails the image if any
    // input was left untaken.
    m_stripUsed = 0;
    // All input taken means the output had room: it was sized for the worst case.
    m_failed = m_failed || status != COMP_OK || stream.avail_in != 0 ||
               (last && stream.internal_state.state != ZSTATE_END);
    return !m_failed;
}

std::span<const unsigned char> PngWriter::finish() {
    // The last call may have an empty strip, when the rows just filled it; it is still needed to
    // end the stream.
    if (m_failed || m_rows != m_height || !compress(true)) {
        m_failed = true;
        return {};
    }
    m_failed = true; // one image per begin
    unsigned char* base = m_file.get();
    std::size_t at = m_idatAt;
    at += finishChunk(base + at, "IDAT", m_stream->total_out);
    at += finishChunk(base + at, "IEND", 0);
    return {base, at};
}

std::span<const unsigned char> PngWriter::encode(const unsigned char* pixels, int width, int height,
                                                 std::ptrdiff_t stride, bool gray) {
    if (!begin(width, height, gray))
        return {};
    // Rows are three bytes a pixel even for gray. The offset is computed in ptrdiff_t, so a large
    // sheet does not overflow an int.
    for (int y = 0; y < height; ++y)
        if (!addRow(pixels + y * stride))
            return {};
    return finish();
}

bool ReadPngIdat(const QByteArray& png, PngImageData& image) {
    const auto* data = reinterpret_cast<const unsigned char*>(png.constData());
    const std::size_t size = static_cast<std::size_t>(png.size());
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    // Cleared because the chunks below are appended. On a false return image may be partly filled,
    // so it counts only when the result is true.
    QByteArray& idat = image.idat;
    idat.clear();
    bool haveHeader = false;
    std::size_t at = sizeof kSignature;
    while (size - at >= 12) {
        const std::uint32_t length = getBigEndian32(data + at);
        // Compared by subtraction, which the loop condition keeps from wrapping: with 20 bytes
        // left, a length of 8 just fits and 9 is refused. This also keeps at from passing size.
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
            idat.append(reinterpret_cast<const char*>(body), length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            // Anything after IEND is ignored; a file that runs out before it ends in the false
            // below.
            return haveHeader && !idat.isEmpty();
        } else if (std::memcmp(type, "tRNS", 4) == 0 ||
                   (std::isupper(type[0]) && std::memcmp(type, "PLTE", 4) != 0)) {
            return false; // transparency, or a critical chunk whose meaning we would ignore
        }
        at += 12 + std::size_t{length};
    }
    return false;
}
