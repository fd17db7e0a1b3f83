#include "engine/common/png_writer.h"
#include "engine/jobs/job_document.h"
#include "engine/render/sheet_fitter.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <span>

namespace {

// Margins like a real printer's, uneven on every side, so a swapped or mirrored placement shows.
PrintableArea unevenArea(bool landscape) {
    PrintableArea area;
    area.paper = landscape ? QSizeF(841.89, 595.276) : QSizeF(595.276, 841.89);
    area.printable = landscape ? QRectF(40, 10, 841.89 - 40 - 20, 595.276 - 10 - 30)
                               : QRectF(10, 20, 595.276 - 10 - 30, 841.89 - 20 - 40);
    return area;
}

QImage onWhite(const QImage& image) {
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

QImage gradient(QImage::Format format) {
    QImage image(257, 301, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x % 256, (x * y) % 256, (3 * y) % 256, (x + y) % 256));
    return image;
}

} // namespace

// Whatever the sheet's PNG flavour, the printed pixels are exactly the sheet's (over white where it is
// transparent): nothing is re-encoded lossily.
TEST(JobDocumentTest, SheetsStayLossless) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QImage image;
        const char* format;
    };
    const std::vector<Case> cases = {
        {"rgb.png", gradient(QImage::Format_RGB32), "PNG"},    // passed through as it is
        {"alpha.png", gradient(QImage::Format_ARGB32), "PNG"}, // transparency: composited on white
        {"grey.png", gradient(QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8), "PNG"},
        {"sheet.bmp", gradient(QImage::Format_RGB32), "BMP"}, // not a PNG at all
    };
    for (const Case& c : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(c.name);
            const QString sheet = dir.filePath(QString::fromLatin1(c.name));
            ASSERT_TRUE(c.image.save(sheet, c.format));
            const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
            const JobDocumentResult result = WriteJobDocument({sheet}, unevenArea(false), pdf);
            ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            EXPECT_EQ(result.pagesWritten, 1);
            EXPECT_EQ(FirstPageImage(pdf, 0), onWhite(QImage(sheet)));
        }();
    }
}

// Each sheet is stretched over exactly the printable rectangle of an A4 page in the orientation.
TEST(JobDocumentTest, SheetCoversThePrintableRectangle) {
    QTemporaryDir dir;
    for (bool landscape : {false, true}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(landscape ? "landscape" : "portrait");
            const QStringList sheets = {WriteSheet(dir.path(), QStringLiteral("0.png"), landscape, 1),
                                        WriteSheet(dir.path(), QStringLiteral("1.png"), landscape, 2)};
            const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
            const PrintableArea area = unevenArea(landscape);
            ASSERT_EQ(WriteJobDocument(sheets, area, pdf).pagesWritten, 2);

            const std::vector<InspectedPage> pages = InspectPdf(pdf, 72);
            ASSERT_EQ(pages.size(), 2u);
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_NEAR(pages[i].shown.width(), area.paper.width(), 0.5);
                EXPECT_NEAR(pages[i].shown.height(), area.paper.height(), 0.5);
                const QRect ink = InkBox(pages[i].rendered);
                EXPECT_NEAR(ink.left(), area.printable.left(), 1.0);
                EXPECT_NEAR(ink.top(), area.printable.top(), 1.0);
                EXPECT_NEAR(ink.right() + 1, area.printable.right(), 1.0);
                EXPECT_NEAR(ink.bottom() + 1, area.printable.bottom(), 1.0);
                // Upright: red in the top-left corner, blue in the bottom-right, the page's own colour
                // centred.
                const QImage& shown = pages[i].rendered;
                EXPECT_EQ(QColor(shown.pixel(ink.left() + 3, ink.top() + 3)), QColor(Qt::red));
                EXPECT_EQ(QColor(shown.pixel(ink.right() - 3, ink.bottom() - 3)), QColor(Qt::blue));
                const QColor centre = shown.pixel(ink.center());
                const QColor expected = PageColour(int(i) + 1);
                EXPECT_NEAR(centre.red(), expected.red(), 2);
                EXPECT_NEAR(centre.green(), expected.green(), 2);
                EXPECT_NEAR(centre.blue(), expected.blue(), 2);
            }
        }();
    }
}

// A sheet that cannot be read gets no page; the others keep their order.
TEST(JobDocumentTest, UnreadableSheetsGetNoPage) {
    QTemporaryDir dir;
    const QString good1 = WriteSheet(dir.path(), QStringLiteral("0.png"), false, 1);
    const QString good2 = WriteSheet(dir.path(), QStringLiteral("4.png"), false, 2);
    const QString garbage = dir.filePath(QStringLiteral("2.png"));
    ASSERT_TRUE(WriteTestFile(garbage, "not an image at all"));
    const QString truncated = dir.filePath(QStringLiteral("3.png"));
    {
        QFile source(good1);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        ASSERT_TRUE(WriteTestFile(truncated, bytes.left(bytes.size() / 2)));
    }
    const QString folder = dir.filePath(QStringLiteral("5.png"));
    ASSERT_TRUE(QDir().mkdir(folder));

    const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
    const JobDocumentResult result =
        WriteJobDocument({good1, dir.filePath(QStringLiteral("1.png")), garbage, truncated, folder, good2},
                         unevenArea(false), pdf);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.pagesWritten, 2);
    EXPECT_EQ(result.unreadableSheets, (QList<int>{1, 2, 3, 4}));
    const std::vector<InspectedPage> pages = InspectPdf(pdf, 72);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(QColor(pages[1].rendered.pixel(InkBox(pages[1].rendered).center())).hue(),
                PageColour(2).hue(), 3);
}

TEST(JobDocumentTest, UnwritableDocumentIsAnError) {
    QTemporaryDir dir;
    const QString sheet = WriteSheet(dir.path(), QStringLiteral("0.png"), false, 1);
    const JobDocumentResult result =
        WriteJobDocument({sheet}, unevenArea(false), dir.filePath(QStringLiteral("no/such/folder/job.pdf")));
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(result.pagesWritten, 0);
}

// The job the print server receives holds the sheet the sheet step made, pixel for pixel, whether it went
// as colour or, all its pixels being gray, as gray.
TEST(JobDocumentTest, ReceivedPageIsTheSheetPixelForPixel) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir dir;
    const Spooler spooler;
    SheetFitter fitter;
    PngWriter writer;
    for (const bool gray : {false, true}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(gray ? "gray" : "colour");
            QImage page(300, 400, QImage::Format_RGB888); // reduced onto the sheet: every pixel a blend
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const int v = (3 * x + 5 * y) % 256;
                    page.setPixel(x, y, gray ? qRgb(v, v, v) : qRgb(x % 256, y % 256, v));
                }
            const Sheet sheet = fitter.fit({page.constBits(), page.width(), page.height(),
                                            static_cast<std::ptrdiff_t>(page.bytesPerLine())},
                                           210, 297);
            ASSERT_EQ(sheet.gray, gray);
            QImage expected(sheet.width, sheet.height, QImage::Format_RGB888);
            for (int y = 0; y < sheet.height; ++y)
                std::memcpy(expected.scanLine(y), sheet.pixels + y * sheet.stride,
                            std::size_t(sheet.width) * 3);
            const std::span<const unsigned char> png =
                writer.encode(sheet.pixels, sheet.width, sheet.height, sheet.stride, sheet.gray);
            const QString sheetPath = dir.filePath(QStringLiteral("0.png"));
            ASSERT_TRUE(WriteTestFile(sheetPath, QByteArray(reinterpret_cast<const char*>(png.data()),
                                                            static_cast<qsizetype>(png.size()))));

            const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
            ASSERT_EQ(WriteJobDocument({sheetPath},
                                       spooler.a4PrintableArea(PrintDestination::Queue(TestPrinterName()),
                                                               Orientation::Portrait),
                                       pdf)
                          .pagesWritten,
                      1);
            const int lastJob = LastJobId();
            const SpoolResult sent =
                spooler.submitPdf(PrintDestination::Queue(TestPrinterName()), QStringLiteral("Print Window"),
                                  pdf, Orientation::Portrait, QStringLiteral("sheet.pdf"));
            ASSERT_TRUE(sent.accepted);
            ASSERT_TRUE(WaitForJobs(lastJob, 1));
            // The job's document as the print server holds it: the printer's own copy has the page wrapped by
            // the server's filters, the image inside unchanged.
            EXPECT_EQ(FirstPageImage(SentDocument(sent.jobId), 0), expected);
        }();
    }
}
