#include "engine/common/png_writer.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Rows padded past their pixels, so a writer that ignores the stride shows it. Gray pixels have equal red,
// green and blue.
struct Pixels {
    int width, height;
    bool gray;
    qsizetype stride;
    QByteArray bytes;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()) + 1; }
    QRgb at(int x, int y) const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + 1 + y * stride + 3 * x;
        return qRgb(p[0], p[1], p[2]);
    }
    QByteArray encode(PngWriter& writer) {
        const std::span<const unsigned char> png = writer.encode(data(), width, height, stride, gray);
        return QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    }
};

Pixels MakePixels(int width, int height, bool gray, quint32 seed) {
    Pixels pixels{width, height, gray, width * 3 + 7, {}};
    pixels.bytes.resize(pixels.stride * height + 1);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) { // a gradient with noise: every filter byte value occurs
            const int value = gray
                                  ? (x / 3 + 2 * y) % 251 + static_cast<int>(random.bounded(5)) * (x % 3 == 0)
                                  : (x + 2 * y) % 251 + static_cast<int>(random.bounded(5));
            pixels.data()[y * pixels.stride + x] = static_cast<unsigned char>(value);
        }
    if (gray) // make each pixel's three samples one value
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = pixels.data() + y * pixels.stride + 3 * x;
                p[1] = p[2] = p[0];
            }
    return pixels;
}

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
    PngWriter writer; // one writer for all: its buffers are reused between sizes and kinds
    for (const bool gray : {false, true}) {
        for (const auto& [width, height] : {std::pair{300, 200}, {640, 480}, {1, 1}, {17, 3}, {2100, 40}}) {
            // A row that fails ends itself only: the rows after it still report.
            [&] {
                SCOPED_TRACE(testing::Message() << width << "x" << height << (gray ? " gray" : " rgb"));
                Pixels pixels = MakePixels(width, height, gray, static_cast<quint32>(width));
                const Pixels original = pixels;
                const QImage decoded = QImage::fromData(pixels.encode(writer), "PNG");
                ASSERT_EQ(decoded.size(), QSize(width, height));
                EXPECT_EQ(decoded.format(), gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(decoded.pixel(x, y), original.at(x, y)) << x << "," << y;
            }();
        }
    }
}

// The IDAT data must be usable as a PDF image stream with FlateDecode and Predictor 15: one filter byte
// ("up") before every row, then the row's differences to the row above.
TEST(ReadPngIdat, GivesTheFilteredRowsOfWhatTheWriterWrote) {
    for (const bool gray : {false, true}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(gray ? "gray" : "rgb");
            Pixels pixels = MakePixels(120, 40, gray, 7);
            const Pixels original = pixels;
            PngWriter writer;
            PngImageData image;
            ASSERT_TRUE(ReadPngIdat(pixels.encode(writer), image));
            EXPECT_EQ(image.width, 120);
            EXPECT_EQ(image.height, 40);
            const int channels = gray ? 1 : 3;
            EXPECT_EQ(image.channels, channels);
            const int rowBytes = 120 * channels;
            const QByteArray rows = Inflate(image.idat, (rowBytes + 1) * 40);
            ASSERT_EQ(rows.size(), (rowBytes + 1) * 40);
            std::vector<unsigned char> previous(static_cast<std::size_t>(rowBytes), 0);
            for (int y = 0; y < 40; ++y) {
                const char* row = rows.constData() + y * (rowBytes + 1);
                ASSERT_EQ(row[0], 2) << "row " << y;
                for (int i = 0; i < rowBytes; ++i) {
                    previous[i] = static_cast<unsigned char>(previous[i] + row[1 + i]);
                    const QRgb expected = original.at(i / channels, y);
                    const int sample = gray ? qRed(expected)
                                            : (i % 3 == 0   ? qRed(expected)
                                               : i % 3 == 1 ? qGreen(expected)
                                                            : qBlue(expected));
                    ASSERT_EQ(previous[i], sample) << i << "," << y;
                }
            }
        }();
    }
}

// Other writers split the data over many IDAT chunks: they are joined. Their gray PNGs are taken too.
TEST(ReadPngIdat, TakesOtherWritersPlainPngs) {
    QImage noise(300, 300, QImage::Format_RGB888); // incompressible: far more than one chunk's worth
    for (int y = 0; y < 300; ++y)
        QRandomGenerator(y).fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), 300 * 3 / 4);
    const QByteArray split = SaveWithQt(noise);
    ASSERT_GT(split.count("IDAT"), 1);
    PngImageData image;
    ASSERT_TRUE(ReadPngIdat(split, image));
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(Inflate(image.idat, (300 * 3 + 1) * 300).size(), (300 * 3 + 1) * 300);

    QImage grey(20, 10, QImage::Format_Grayscale8);
    grey.fill(100);
    ASSERT_TRUE(ReadPngIdat(SaveWithQt(grey), image));
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(Inflate(image.idat, (20 + 1) * 10).size(), (20 + 1) * 10);
}

TEST(ReadPngIdat, RefusesWhatIsNotAPlain8BitPng) {
    Pixels pixels = MakePixels(50, 50, false, 3);
    PngWriter writer;
    const QByteArray good = pixels.encode(writer);
    QByteArray badCrc = good;
    badCrc[40] = static_cast<char>(badCrc[40] ^ 1); // inside IDAT
    QImage translucent(20, 20, QImage::Format_ARGB32);
    translucent.fill(QColor(0, 0, 255, 128));
    QImage deepGrey(20, 20, QImage::Format_Grayscale16);
    deepGrey.fill(QColor(100, 100, 100));
    QImage palette(20, 20, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    palette.fill(1);

    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"not a png", QByteArray("GIF89a and more bytes than a signature")},
        {"cut short", good.left(good.size() / 2)},
        {"no IEND", good.left(good.size() - 12)},
        {"damaged", badCrc},
        {"with alpha", SaveWithQt(translucent)},
        {"16-bit grey", SaveWithQt(deepGrey)},
        {"palette", SaveWithQt(palette)},
    };
    for (const auto& [name, png] : cases) {
        PngImageData image;
        EXPECT_FALSE(ReadPngIdat(png, image)) << name;
    }
}

} // namespace
