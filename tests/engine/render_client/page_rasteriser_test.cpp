#include "engine/common/png_writer.h"
#include "engine/common/sheet_geometry.h"
#include "engine/render/page_renderer.h"
#include "engine/render_client/page_rasteriser.h"
#include "platform/file_names.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Rendered {
    RenderOutcome outcome;
    QStringList pages;
    std::string errors; // what went to standard error
    std::vector<std::pair<int, int>> progress;
};

Rendered Render(const QString& document, const QString& folder,
                Orientation orientation = Orientation::Portrait, RenderMode mode = RenderMode::AllCores) {
    Rendered result;
    testing::internal::CaptureStderr();
    result.outcome = RenderDocumentPagesWith(
        document, folder, result.pages, orientation,
        [&](int done, int count) { result.progress.emplace_back(done, count); }, mode);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

QStringList PageNames(const QString& folder, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QDir(folder).filePath(QString::number(i) + ".png");
    return names;
}

bool IsWhite(QRgb pixel) {
    return pixel == qRgb(255, 255, 255);
}
bool IsBlack(QRgb pixel) {
    return pixel == qRgb(0, 0, 0);
}

class RenderModes : public testing::TestWithParam<RenderMode> {
protected:
    QTemporaryDir scratch;
    QString folder() const { return scratch.path() + "/"; }
};

INSTANTIATE_TEST_SUITE_P(Threads, RenderModes, testing::Values(RenderMode::AllCores, RenderMode::OneThread),
                         [](const testing::TestParamInfo<RenderMode>& mode) {
                             return mode.param == RenderMode::AllCores ? "AllCores" : "OneThread";
                         });

TEST(ComputeSheetTarget, PlacesImagesUndistortedAndCentred) {
    struct Case {
        int sheetWidth, sheetHeight, imageWidth, imageHeight;
        QRect expected;
    };
    const Case cases[] = {
        {2100, 2970, 1684, 1190, QRect(0, 743, 2100, 1483)}, // landscape page, portrait sheet
        {2100, 2970, 1190, 1684, QRect(0, 0, 2098, 2970)},   // leftover of 1 halves to 0
        {2970, 2100, 1190, 1684, QRect(743, 0, 1483, 2100)}, // portrait page upright on the landscape sheet
        {2100, 2970, 1000, 1000, QRect(0, 435, 2100, 2100)},
        {2100, 2970, 210, 297, QRect(0, 0, 2100, 2970)},            // equal ratios fill the sheet
        {2970, 2100, 2970, 2100, QRect(0, 0, 2970, 2100)},          //
        {2100, 2970, 10000000, 2000000, QRect(0, 1275, 2100, 420)}, // 2000000 x 2100 passes 32 bits
        {2100, 2970, 1, 64000000, QRect(1049, 0, 0, 2970)},
        {2100, 2970, 0, 100, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeSheetTarget(c.sheetWidth, c.sheetHeight, c.imageWidth, c.imageHeight), c.expected)
            << c.imageWidth << "x" << c.imageHeight << " on " << c.sheetWidth << "x" << c.sheetHeight;
}

TEST_P(RenderModes, WritesOneSheetPerPageListedInPageOrder) {
    const Rendered r = Render(FixturePath("twelve-pages.pdf"), folder(), Orientation::Portrait, GetParam());
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.outcome.pageCount, 12);
    EXPECT_EQ(r.outcome.pagesRendered, 12);
    EXPECT_TRUE(r.outcome.reason.isEmpty());
    EXPECT_EQ(r.pages, PageNames(scratch.path(), 12)); // 10.png follows 9.png, not 1.png
    ASSERT_EQ(r.progress.size(), 13u);
    EXPECT_EQ(r.progress.front(), std::make_pair(0, 12));
    EXPECT_EQ(r.progress.back(), std::make_pair(12, 12));
}

TEST_P(RenderModes, SheetsTakeTheChosenOrientationWhateverThePageSize) {
    for (const Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        const bool landscape = orientation == Orientation::Landscape;
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        for (const char* document : {"mixed-sizes.pdf", "two-pages.xps"}) {
            // A row that fails ends itself only: the rows after it still report.
            [&] {
                const Rendered r = Render(FixturePath(document), folder(), orientation, GetParam());
                EXPECT_EQ(r.errors, "") << document;
                EXPECT_EQ(r.outcome.pagesRendered, r.outcome.pageCount) << document;
                EXPECT_EQ(r.pages.size(), std::strcmp(document, "mixed-sizes.pdf") == 0 ? 4 : 2);
                for (const QString& page : r.pages) {
                    const QImage sheet(page);
                    ASSERT_FALSE(sheet.isNull()) << page.toStdString();
                    EXPECT_EQ(sheet.size(), landscape ? QSize(2970, 2100) : QSize(2100, 2970));
                    EXPECT_FALSE(sheet.hasAlphaChannel());
                }
            }();
        }
    }
}

// filled.pdf: an A4 portrait page, then an A4 landscape page, each black edge to edge (1190 x 1684 pixels).
TEST_P(RenderModes, PageLandsExactlyInItsTargetOnWhite) {
    const Rendered portraitSheet =
        Render(FixturePath("filled.pdf"), folder(), Orientation::Portrait, GetParam());
    ASSERT_EQ(portraitSheet.pages.size(), 2);
    {
        const QImage sheet(portraitSheet.pages[1]); // target: left 0, top 743, 2100 x 1483
        for (const int x : {0, 1050, 2099}) {
            EXPECT_TRUE(IsWhite(sheet.pixel(x, 0)));
            EXPECT_TRUE(IsWhite(sheet.pixel(x, 742)));
            EXPECT_TRUE(IsBlack(sheet.pixel(x, 743)));
            EXPECT_TRUE(IsBlack(sheet.pixel(x, 743 + 1482)));
            EXPECT_TRUE(IsWhite(sheet.pixel(x, 743 + 1483)));
            EXPECT_TRUE(IsWhite(sheet.pixel(x, 2969)));
        }
    }
    const Rendered landscapeSheet =
        Render(FixturePath("filled.pdf"), folder(), Orientation::Landscape, GetParam());
    ASSERT_EQ(landscapeSheet.pages.size(), 2);
    {
        const QImage sheet(landscapeSheet.pages[0]); // upright, target: left 743, top 0, 1483 x 2100
        for (const int y : {0, 1050, 2099}) {
            EXPECT_TRUE(IsWhite(sheet.pixel(742, y)));
            EXPECT_TRUE(IsBlack(sheet.pixel(743, y)));
            EXPECT_TRUE(IsBlack(sheet.pixel(743 + 1482, y)));
            EXPECT_TRUE(IsWhite(sheet.pixel(743 + 1483, y)));
        }
    }
}

TEST_P(RenderModes, UndrawnPartsOfAPageAreOpaqueWhite) {
    const Rendered pdf = Render(FixturePath("two-pages.pdf"), folder(), Orientation::Portrait, GetParam());
    ASSERT_EQ(pdf.pages.size(), 2);
    QImage sheet(pdf.pages[0]);
    EXPECT_TRUE(IsWhite(sheet.pixel(1050, 400)));
    EXPECT_TRUE(IsWhite(sheet.pixel(2000, 100)));
    EXPECT_EQ(sheet.pixel(20, 20), qRgb(0, 0, 255)); // the page's own blue corner square

    const Rendered xps = Render(FixturePath("two-pages.xps"), folder(), Orientation::Portrait, GetParam());
    ASSERT_EQ(xps.pages.size(), 2);
    sheet.load(xps.pages[0]);
    EXPECT_TRUE(IsWhite(sheet.pixel(1050, 1485)));
    EXPECT_EQ(sheet.pixel(20, 20), qRgb(0, 0, 255));
    EXPECT_EQ(sheet.pixel(2080, 2950), qRgb(255, 0, 0));
}

// Every bad document fails alone, with the line MuPDF's failure calls for on standard error, and leaves
// nothing listed. Its reason is MuPDF's text alone with MuPDF's error code, or our own words in Chinese.
TEST_P(RenderModes, BadDocumentsGiveTheirOwnMessageAndNoPages) {
    QDir(scratch.path()).mkdir("folder.pdf");
    struct Case {
        QString document;
        std::string message; // the start of what goes to standard error
        QString reason;      // how the reason starts; empty: MuPDF's text, as the line has it after `message`
        int pageCount;
        bool noPages;         // the document opened but has none: not a MuPDF failure, and no reason
        bool damaged = false; // no pages, and MuPDF found it damaged: they were lost
    };
    const Case cases[] = {
        {FixturePath("does-not-exist.pdf"), "cannot open document: cannot open file '", "No such file", 0,
         false},
        {scratch.filePath("folder.pdf"), "cannot open document: cannot open file '", "是文件夹", 0, false},
        {FixturePath("empty.pdf"), "cannot open document: ", {}, 0, false},
        {FixturePath("random.pdf"), "cannot open document: ", {}, 0, false},
        {FixturePath("truncated.pdf"),
         "page number out of range: 1 (page count 0)\n",
         {},
         0,
         true,
         true}, // repaired, empty
        {FixturePath("password.pdf"), "cannot open document: the document needs a password\n", "未提供密码",
         0, false},
        {FixturePath("no-pages.pdf"), "page number out of range: 1 (page count 0)\n", {}, 0, true},
        {FixturePath("missing-page.xps"), "cannot render page: ", {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        const Rendered r = Render(c.document, folder(), Orientation::Portrait, GetParam());
        EXPECT_EQ(r.errors.substr(0, c.message.size()), c.message) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_EQ(r.outcome.pageCount, c.pageCount);
        EXPECT_EQ(r.outcome.pagesRendered, 0);
        EXPECT_EQ(r.outcome.damaged, c.damaged);
        EXPECT_TRUE(r.pages.isEmpty());
        const std::string reason = r.outcome.reason.toStdString();
        if (c.noPages) {
            EXPECT_EQ(reason, "");
        } else if (c.reason.isEmpty()) {
            EXPECT_EQ(c.message + reason + "\n", r.errors);
            EXPECT_NE(r.outcome.mupdfError, 0);
        } else {
            EXPECT_TRUE(r.outcome.reason.startsWith(c.reason)) << reason;
            EXPECT_EQ(r.outcome.mupdfError, 0);
        }
    }
}

// The pages before a failed page stay listed; nothing after it is listed or left behind, even when the
// other thread had already made a later page.
TEST_P(RenderModes, PageThatCannotBeRenderedEndsTheDocumentKeepingThePagesBefore) {
    struct Case {
        const char* document;
        int pageCount, pagesBefore;
        std::string message;
    };
    const Case cases[] = {
        {"short-page-tree.pdf", 5, 3, "cannot render page: cannot find page 4 in page tree\n"},
        {"missing-middle-page.xps", 3, 1, "cannot render page: "},
    };
    for (const Case& c : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(c.document);
            QTemporaryDir folder;
            const Rendered r =
                Render(FixturePath(c.document), folder.path(), Orientation::Portrait, GetParam());
            EXPECT_EQ(r.outcome.pageCount, c.pageCount);
            EXPECT_EQ(r.outcome.pagesRendered, c.pagesBefore);
            EXPECT_EQ(r.pages, PageNames(folder.path(), c.pagesBefore));
            EXPECT_EQ(r.errors.substr(0, c.message.size()), c.message);
            // The reason is MuPDF's text alone: the document's outcome puts our words and the page before it.
            EXPECT_EQ("cannot render page: " + r.outcome.reason.toStdString() + "\n", r.errors);
            EXPECT_NE(r.outcome.mupdfError, 0);
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), c.pagesBefore);
            ASSERT_EQ(r.progress.size(), static_cast<std::size_t>(c.pagesBefore + 1));
            EXPECT_EQ(r.progress.back(), std::make_pair(c.pagesBefore, c.pageCount));
        }();
    }
}

TEST_P(RenderModes, SheetThatCannotBeWrittenIsNotListedAndStopsTheDocument) {
    const QString gone = scratch.filePath("no-such-folder") + "/";
    const Rendered r = Render(FixturePath("twelve-pages.pdf"), gone, Orientation::Portrait, GetParam());
    EXPECT_EQ(r.outcome.pageCount, 12);
    EXPECT_EQ(r.outcome.pagesRendered, 0);
    EXPECT_TRUE(r.pages.isEmpty());
    EXPECT_TRUE(r.outcome.reason.startsWith("无法写入页面图像 " + gone + "0.png："))
        << r.outcome.reason.toStdString();
    EXPECT_EQ(r.errors.rfind("cannot write page image ", 0), 0u) << r.errors;
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
}

TEST_P(RenderModes, OversizedPageIsRenderedWithinTheBound) {
    const Rendered r = Render(FixturePath("poster.pdf"), folder(), Orientation::Portrait, GetParam());
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(r.pages.size(), 1);
    const QImage sheet(r.pages[0]); // a square page: target left 0, top 435, 2100 x 2100
    EXPECT_TRUE(IsBlack(sheet.pixel(1050, 1485)));
    EXPECT_TRUE(IsWhite(sheet.pixel(10, 445)));
    EXPECT_TRUE(IsWhite(sheet.pixel(1050, 400)));
}

TEST(PageRenderer, ScaleStaysAt144DpiUnlessThePagePassesTheBound) {
    EXPECT_EQ(PageRenderer::scaleForPage(595, 842), 2.0f);
    EXPECT_EQ(PageRenderer::scaleForPage(2000, 8000), 2.0f); // 4000 x 16000 = 64 million: still allowed
    for (const auto& [width, height] : {std::pair{14400.f, 14400.f}, {200.f, 200000.f}, {1e6f, 1e6f}}) {
        const float scale = PageRenderer::scaleForPage(width, height);
        const auto pixels = [&](float s) {
            // MuPDF rounds a page's pixel box outwards, forgiving a thousandth of a pixel.
            return static_cast<long long>(std::ceil(width * s - 0.001f)) *
                   static_cast<long long>(std::ceil(height * s - 0.001f));
        };
        EXPECT_LT(scale, 2.0f);
        EXPECT_LE(pixels(scale), 64000000);
        EXPECT_GT(pixels(scale * 1.002f), 64000000) << "not the largest scale that fits";
    }
}

// Names reach MuPDF as the file system's bytes: Chinese, spaces and quotes, bytes that are not UTF-8, and
// paths far past the old 260-character limit.
TEST_P(RenderModes, DocumentNamesOfEveryKindOpen) {
    QTemporaryDir documents;
    QFile source(FixturePath("two-pages.pdf"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray content = source.readAll();

    QByteArray longFolder = QFile::encodeName(documents.path());
    for (int i = 0; i < 4; ++i) {
        longFolder += "/" + QByteArray(80, 'a' + i);
        ASSERT_EQ(::mkdir(longFolder.constData(), 0700), 0);
    }
    const QByteArray base = QFile::encodeName(documents.path()) + "/";
    const QByteArray names[] = {
        base + "中文 文档 \"引号\" 'x'.pdf",
        base + "caf\xe9 \xff.pdf", // Latin-1 bytes, not UTF-8
        longFolder + "/long name.pdf",
    };
    for (const QByteArray& native : names) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << native.constData();
        ASSERT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())), content.size());
        ::close(fd);
        const QString path = PathFromNative(native);
        const Rendered r = Render(path, folder(), Orientation::Portrait, GetParam());
        EXPECT_EQ(r.errors, "") << native.constData();
        EXPECT_EQ(r.pages.size(), 2) << native.constData();
        ::unlink(native.constData()); // QDir cannot remove a name that is not UTF-8
    }
    EXPECT_GT(PathFromNative(names[2]).size(), 300);
}

// A page of gray pixels gets a gray sheet (a third of the bytes); any colour keeps the sheet RGB. Either
// way the sheet shows the page.
TEST_P(RenderModes, GrayPagesMakeGraySheets) {
    struct Case {
        const char* name;
        const char* fill;
        QRgb colour;
        int channels;
    };
    const Case cases[] = {
        {"gray", "0.6 g", qRgb(153, 153, 153), 1},
        {"colour", "1 0 0 rg", qRgb(255, 0, 0), 3},
    };
    for (const Case& c : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(c.name);
            const QByteArray content = QByteArray(c.fill) + " 0 0 300 842 re f";
            const QString document = scratch.filePath(QString::fromLatin1(c.name) + ".pdf");
            ASSERT_TRUE(
                WriteTestFile(document, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                                        "/Contents 4 0 R >> endobj\n4 0 obj << /Length " +
                                            QByteArray::number(content.size()) + " >> stream\n" + content +
                                            "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"));
            const Rendered r = Render(document, folder(), Orientation::Portrait, GetParam());
            ASSERT_EQ(r.pages.size(), 1) << r.errors;
            QFile file(r.pages[0]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            PngImageData png;
            ASSERT_TRUE(ReadPngIdat(file.readAll(), png));
            EXPECT_EQ(png.channels, c.channels);
            const QImage sheet(r.pages[0]);
            EXPECT_EQ(sheet.pixel(100, 1000), c.colour);
            EXPECT_TRUE(IsWhite(sheet.pixel(2000, 1000)));
            QFile::remove(r.pages[0]);
        }();
    }
}

} // namespace

// A page that draws nothing fails when MuPDF had to repair the document to show it: its content is what was
// lost. A blank page of a sound document prints, and so does a page the document made blank (no content
// stream, an empty one) in a repaired document.
TEST_P(RenderModes, PageLostToDamageFailsAndABlankPagePrints) {
    struct Case {
        const char* document;
        int pageCount;
        int pagesRendered;
        QString reason;
    };
    const Case cases[] = {
        {"lost-contents.pdf", 2, 1, QStringLiteral("文档已损坏：第 2 页无法显示")},
        {"blank-page.pdf", 2, 2, {}},
        {"repaired-blank.pdf", 3, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        QTemporaryDir folder;
        const Rendered r = Render(FixturePath(c.document), folder.path(), Orientation::Portrait, GetParam());
        EXPECT_EQ(r.outcome.pageCount, c.pageCount);
        EXPECT_EQ(r.outcome.pagesRendered, c.pagesRendered);
        EXPECT_EQ(r.outcome.reason, c.reason);
    }
}
