/*
 * Checks the PNG encoder and the IDAT reader against each other and against Qt. Generated noisy
 * pixels are encoded, then either decoded by Qt and compared pixel by pixel, or read back as raw
 * IDAT data, inflated and unfiltered by hand. PNGs saved by Qt supply the cases the encoder does
 * not: data split over several chunks, an alpha channel and grey pixels.
 */
#include "engine/png_writer.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Rows padded past their pixels, so a writer that ignores the stride shows it.
struct Pixels {
    int width, height;
    qsizetype stride;
    QByteArray bytes;
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.constData()); }
    QRgb at(int x, int y) const {
        // Rows start stride bytes apart, not width * 3: at width 17 the stride is 58, so pixel (2,
        // 1) begins at byte 58 + 6 = 64.
        const unsigned char* p = data() + y * stride + 3 * x;
        return qRgb(p[0], p[1], p[2]);
    }
};

Pixels MakePixels(int width, int height, quint32 seed) {
    Pixels pixels{width, height, width * 3 + 7, {}};
    pixels.bytes.resize(pixels.stride * height);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < pixels.stride; ++x) // a gradient with noise: every filter byte value occurs
            pixels.bytes[y * pixels.stride + x] = static_cast<char>((x + 2 * y) % 251 + random.bounded(5));
    return pixels;
}

// qUncompress wants the uncompressed length as four big-endian bytes before the zlib stream, which
// IDAT data lacks. A size of 14440 (0x3868) becomes 00 00 38 68. Data that cannot be inflated
// comes back empty, which the callers' size checks catch.
QByteArray Inflate(const QByteArray& zlib, qsizetype expectedSize) {
    QByteArray framed(4, '\0');
    for (int i = 0; i < 4; ++i)
        framed[i] = static_cast<char>(expectedSize >> (24 - 8 * i));
    return qUncompress(framed + zlib);
}

QByteArray SaveWithQt(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST(PngWriter, WritesPngsThatDecodeToTheSamePixels) {
    PngWriter writer;
    // The sizes grow, then shrink to one pixel, then grow a little, so bytes left over from a
    // larger image would show in a smaller one.
    for (const auto& [width, height] : {std::pair{300, 200}, {640, 480}, {1, 1}, {17, 3}}) { // buffers reused
        const Pixels pixels = MakePixels(width, height, static_cast<quint32>(width));
        const QByteArray png = writer.encodeRgb8(pixels.data(), width, height, pixels.stride);
        const QImage decoded = QImage::fromData(png, "PNG");
        ASSERT_EQ(decoded.size(), QSize(width, height));
        EXPECT_FALSE(decoded.hasAlphaChannel());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(decoded.pixel(x, y), pixels.at(x, y))
                    << x << "," << y << " of " << width << "x" << height;
    }
}

// The IDAT data must be usable as a PDF image stream with FlateDecode and Predictor 15: one filter byte
// ("up") before every row, then the row's differences to the row above.
TEST(ReadPngIdat, GivesTheFilteredRowsOfAnRgbPng) {
    const Pixels pixels = MakePixels(120, 40, 7);
    const QByteArray png = PngWriter().encodeRgb8(pixels.data(), 120, 40, pixels.stride);
    int width = 0, height = 0;
    QByteArray idat;
    ASSERT_TRUE(ReadPngIdat(png, width, height, idat));
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 40);
    const QByteArray rows = Inflate(idat, (120 * 3 + 1) * 40);
    ASSERT_EQ(rows.size(), (120 * 3 + 1) * 40);
    // PNG takes the row above the first as zeros, so the first row's differences are its own
    // bytes.
    QByteArray previous(120 * 3, '\0');
    for (int y = 0; y < 40; ++y) {
        const char* row = rows.constData() + y * (120 * 3 + 1);
        ASSERT_EQ(row[0], 2) << "row " << y;
        for (int i = 0; i < 120 * 3; ++i) {
            // The sum wraps modulo 256, as PNG filters require: 250 above plus a difference of 10
            // gives 4. The decoded row stays in place as the row above for the next pass.
            previous[i] = static_cast<char>(previous[i] + row[1 + i]);
            ASSERT_EQ(static_cast<unsigned char>(previous[i]), pixels.data()[y * pixels.stride + i]);
        }
    }

    // Other writers split the data over many IDAT chunks: they are joined.
    QImage noise(300, 300, QImage::Format_RGB888); // incompressible: far more than one chunk's worth
    // fillRange counts 32-bit words: 900 bytes a row are 225 words, which fill the scan line
    // exactly.
    for (int y = 0; y < 300; ++y)
        QRandomGenerator(y).fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), 300 * 3 / 4);
    const QByteArray split = SaveWithQt(noise);
    // With a single chunk the read below would pass without joining anything.
    ASSERT_GT(split.count("IDAT"), 1);
    ASSERT_TRUE(ReadPngIdat(split, width, height, idat));
    // Just the length is compared here: 901 bytes for each of 300 rows, 270300 in total. A chunk
    // left out would make it fall short.
    EXPECT_EQ(Inflate(idat, (300 * 3 + 1) * 300).size(), (300 * 3 + 1) * 300);
}

TEST(ReadPngIdat, RefusesWhatIsNotAnRgb8Png) {
    const Pixels pixels = MakePixels(50, 50, 3);
    const QByteArray good = PngWriter().encodeRgb8(pixels.data(), 50, 50, pixels.stride);
    QByteArray badCrc = good;
    badCrc[40] = static_cast<char>(badCrc[40] ^ 1); // inside IDAT
    QImage translucent(20, 20, QImage::Format_ARGB32);
    translucent.fill(QColor(0, 0, 255, 128));
    QImage grey(20, 20, QImage::Format_Grayscale8);
    grey.fill(100);

    // The 12 bytes cut off for the row without IEND are that whole chunk: length, type and CRC at
    // four bytes each, with no data. The last two rows are well-formed PNGs, refused for their
    // pixel format alone.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"not a png", QByteArray("GIF89a and more bytes than a signature")},
        {"cut short", good.left(good.size() / 2)},
        {"no IEND", good.left(good.size() - 12)},
        {"damaged", badCrc},
        {"with alpha", SaveWithQt(translucent)},
        {"grey", SaveWithQt(grey)},
    };
    for (const auto& [name, png] : cases) {
        int width = 0, height = 0;
        QByteArray idat;
        EXPECT_FALSE(ReadPngIdat(png, width, height, idat)) << name;
    }
}

} // namespace
