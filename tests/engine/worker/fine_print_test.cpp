#include "engine/jobs/page_printer.h"
#include "tests/print_support/batch_runner.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/case_names.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

// What one batch of one document sent the test printer: the job of its first copy, and its outcome.
struct SentJob {
    DocumentOutcome outcome;
    QString document;
};

SentJob printOnce(const QString& fixture, PrintQuality quality, Orientation orientation,
                  const Imposing& imposing = {}) {
    Batch batch;
    batch.ticket.imposing = imposing;
    batch.documents = {FixturePath(fixture)};
    batch.destination = PrintDestination::Queue(TestPrinterName());
    batch.orientation = orientation;
    batch.ticket.quality = quality;
    const int lastJob = LastJobId();
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    SentJob sent;
    if (outcomes.size() != 1 || !WaitForJobs(lastJob, 1))
        return sent;
    sent.outcome = outcomes[0];
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    if (!jobs.empty())
        sent.document = SentDocument(jobs.front().id);
    return sent;
}

// The darkest value of the first ink met going down the middle column of a page: the rule nearest its top.
int darkestFirstRule(const QImage& page) {
    const int x = page.width() / 2;
    int darkest = 255;
    bool inRule = false;
    for (int y = 0; y < page.height(); ++y) {
        const int value = qGray(page.pixel(x, y));
        if (value < 240)
            inRule = true;
        else if (inRule)
            break;
        darkest = std::min(darkest, value);
    }
    return darkest;
}

struct FineCase {
    const char* fixture;
    Orientation orientation;
    const char* words; // found on every page of the fine job as text
};

class FinePrintTest : public testing::TestWithParam<FineCase> {};

// Drawn as a printer would, a fine job's page lands where the standard mode's sheet does (its ink centred
// within 1 mm: the sheet is stretched over the printable area by about 1 %, the fine page is not, so ink
// away from the middle moves by up to 1 % of its distance), its 0.25 pt rule prints black and its words stay
// text.
TEST_P(FinePrintTest, PagesLandWhereSheetsDoAndStaySharp) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const FineCase& c = GetParam();
    const SentJob standard = printOnce(QString::fromLatin1(c.fixture), PrintQuality::Standard, c.orientation);
    const SentJob fine = printOnce(QString::fromLatin1(c.fixture), PrintQuality::Fine, c.orientation);
    ASSERT_TRUE(standard.outcome.printed()) << standard.outcome.reason().toStdString();
    ASSERT_TRUE(fine.outcome.printed()) << fine.outcome.reason().toStdString();
    EXPECT_TRUE(fine.outcome.note.isEmpty()) << fine.outcome.note.toStdString();

    constexpr int kDpi = 200;
    constexpr double kHalfMillimetre = kDpi / 25.4 * 0.5;
    const std::vector<InspectedPage> sheets = InspectPdf(standard.document, kDpi);
    const std::vector<InspectedPage> pages = InspectPdf(fine.document, kDpi);
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_EQ(pages.size(), 2u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        EXPECT_NEAR(pages[i].mediaBox.width(), sheets[i].mediaBox.width(), 0.01);
        EXPECT_NEAR(pages[i].mediaBox.height(), sheets[i].mediaBox.height(), 0.01);
        const QRect sheetInk = InkBox(sheets[i].rendered), pageInk = InkBox(pages[i].rendered);
        ASSERT_FALSE(pageInk.isEmpty());
        EXPECT_NEAR(pageInk.center().x(), sheetInk.center().x(), 2 * kHalfMillimetre);
        EXPECT_NEAR(pageInk.center().y(), sheetInk.center().y(), 2 * kHalfMillimetre);
        // The stretch the fine page leaves out is what its ink box is smaller by, along one side.
        EXPECT_LE(pageInk.width(), sheetInk.width() + kHalfMillimetre);
        EXPECT_LE(pageInk.height(), sheetInk.height() + kHalfMillimetre);
        EXPECT_GE(pageInk.width(), sheetInk.width() * 0.98);
        EXPECT_GE(pageInk.height(), sheetInk.height() * 0.98);
        EXPECT_TRUE(PageText(fine.document, int(i)).contains(QString::fromUtf8(c.words)))
            << PageText(fine.document, int(i)).toStdString();
        EXPECT_TRUE(PageText(standard.document, int(i)).trimmed().isEmpty()); // pictures of text only
    }
    // At 600 dpi the 0.25 pt rule, the first ink from the top, is at least 90 % black.
    const std::vector<InspectedPage> sharp = InspectPdf(fine.document, 600);
    ASSERT_FALSE(sharp.empty());
    EXPECT_LE(darkestFirstRule(sharp[0].rendered), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FinePrintTest,
    testing::Values(FineCase{"fine-pages.pdf", Orientation::Portrait, "Fine print stays sharp"},
                    FineCase{"fine-pages.pdf", Orientation::Landscape, "中文文字"},
                    FineCase{"fine-pages.xps", Orientation::Portrait, "Fine print stays sharp"},
                    FineCase{"fine-pages.xps", Orientation::Landscape, "Fine print stays sharp"}),
    [](const testing::TestParamInfo<FineCase>& row) {
        // fine-pages.pdf in portrait: PdfPortrait
        const std::string fixture = row.param.fixture;
        const std::string format = fixture.substr(fixture.rfind('.') + 1) == "xps" ? "Xps" : "Pdf";
        return format + (row.param.orientation == Orientation::Landscape ? "Landscape" : "Portrait");
    });

// A page whose content is past what the vector path copies goes as its sheet; the document still prints
// and its outcome says which page went so.
TEST(FineFallbackTest, PageTheVectorPathCannotWriteGoesAsItsSheet) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const SentJob fine =
        printOnce(QStringLiteral("bulky-content.pdf"), PrintQuality::Fine, Orientation::Portrait);
    ASSERT_TRUE(fine.outcome.printed()) << fine.outcome.reason().toStdString();
    EXPECT_TRUE(fine.outcome.note.startsWith(QStringLiteral("第 1 页"))) << fine.outcome.note.toStdString();
    const std::vector<InspectedPage> pages = InspectPdf(fine.document, 50);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(FirstPageImage(fine.document, 0).isNull());
    EXPECT_FALSE(InkBox(pages[0].rendered).isEmpty());

    // Two to a side, the sheet goes into its cell: the left half of the printable area of the paper laid
    // landscape, filling it.
    const SentJob imposed =
        printOnce(QStringLiteral("bulky-content.pdf"), PrintQuality::Fine, Orientation::Portrait, {2});
    ASSERT_TRUE(imposed.outcome.printed()) << imposed.outcome.reason().toStdString();
    EXPECT_TRUE(imposed.outcome.note.startsWith(QStringLiteral("第 1 页")))
        << imposed.outcome.note.toStdString();
    const std::vector<InspectedPage> sides = InspectPdf(imposed.document, 50);
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_GT(sides[0].shown.width(), sides[0].shown.height());
    const QRect ink = InkBox(sides[0].rendered);
    EXPECT_FALSE(ink.isEmpty());
    const PrintableArea area =
        AskPrintTarget(PrintDestination::Queue(TestPrinterName()), Orientation::Landscape).area;
    EXPECT_LT(ink.right(), area.printable.center().x() * 50 / 72);
    EXPECT_GT(ink.right(), area.printable.center().x() * 50 / 72 - 20);
}

// On a printer whose printable area is not A4-shaped (the test queue's is 576 x 805.89 points) the standard
// mode stretches its sheet over it, as it always has; the fine mode keeps each page's shape: a page filled
// edge to edge prints as a box of the page's own aspect, within 0.1 %.
TEST(FineAspectTest, PagesKeepTheirShapeOnAnyPrintableArea) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    constexpr int kDpi = 400;
    const auto aspect = [](const QRect& box) { return double(box.width()) / box.height(); };
    for (const Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(orientation == Orientation::Portrait ? "portrait" : "landscape");
            const SentJob standard =
                printOnce(QStringLiteral("filled.pdf"), PrintQuality::Standard, orientation);
            const SentJob fine = printOnce(QStringLiteral("filled.pdf"), PrintQuality::Fine, orientation);
            ASSERT_TRUE(standard.outcome.printed()) << standard.outcome.reason().toStdString();
            ASSERT_TRUE(fine.outcome.printed()) << fine.outcome.reason().toStdString();
            const std::vector<InspectedPage> sheets = InspectPdf(standard.document, kDpi);
            const std::vector<InspectedPage> pages = InspectPdf(fine.document, kDpi);
            ASSERT_EQ(pages.size(), 2u);
            ASSERT_EQ(sheets.size(), 2u);
            for (size_t i = 0; i < pages.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "page " << i + 1);
                const double expected = i == 0 ? 595.0 / 842.0 : 842.0 / 595.0;
                // The queue is what the test needs: the standard sheet comes out stretched on it.
                EXPECT_GT(std::abs(aspect(InkBox(sheets[i].rendered)) / expected - 1), 0.005);
                EXPECT_NEAR(aspect(InkBox(pages[i].rendered)) / expected, 1.0, 0.001);
            }
        }();
    }
}

// What prints is what the document says prints, in both qualities: each page the printer received, drawn,
// matches the original drawn for printing (optional content in its print state, annotations by their
// Print flag, highlights multiplied over the text, form fields with the appearances their states choose,
// text in a font with an overlong name).
TEST(PrintUsageTest, JobsHoldWhatTheDocumentPrints) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    constexpr int kDpi = 100;
    constexpr double kTolerance = 0.004;
    for (const char* fixture : {"optional-content.pdf", "annotations.pdf", "forms.pdf", "long-name.pdf"}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            const QString original = FixturePath(QString::fromLatin1(fixture));
            for (const PrintQuality quality : {PrintQuality::Standard, PrintQuality::Fine}) {
                SCOPED_TRACE(testing::Message()
                             << fixture << (quality == PrintQuality::Fine ? " fine" : " standard"));
                const SentJob sent = printOnce(QString::fromLatin1(fixture), quality, Orientation::Portrait);
                ASSERT_TRUE(sent.outcome.printed()) << sent.outcome.reason().toStdString();
                EXPECT_TRUE(sent.outcome.note.isEmpty()) << sent.outcome.note.toStdString();
                const int pages = int(InspectPdf(sent.document, 0).size());
                ASSERT_EQ(pages, int(InspectPdf(original, 0).size()));
                for (int i = 0; i < pages; ++i)
                    EXPECT_LE(
                        DifferingShare(DrawForPrint(original, i, kDpi), DrawForPrint(sent.document, i, kDpi)),
                        kTolerance)
                        << "page " << i + 1;
            }
        }();
    }
}

// The fine job carries only what prints: a page with optional content that does not print (off, or on
// only on screen, and a form that is off) goes as it prints, so none of those words are in the job, and
// the job has no optional content a reader could switch on.
TEST(FineHiddenContentTest, JobCarriesNothingThatDoesNotPrint) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const SentJob sent =
        printOnce(QStringLiteral("optional-content.pdf"), PrintQuality::Fine, Orientation::Portrait);
    ASSERT_TRUE(sent.outcome.printed()) << sent.outcome.reason().toStdString();
    EXPECT_TRUE(sent.outcome.note.isEmpty()) << sent.outcome.note.toStdString(); // vector, not a raster
    const QString text = PageText(sent.document, 0);
    for (const char* printed : {"Optional content", "Shown", "Printed"})
        EXPECT_TRUE(text.contains(QLatin1String(printed))) << printed << " in " << text.toStdString();
    for (const char* hidden : {"Hidden", "On screen"})
        EXPECT_FALSE(text.contains(QLatin1String(hidden))) << hidden << " in " << text.toStdString();
    EXPECT_FALSE(CatalogHas(sent.document, "OCProperties"));
}

// XPS brushes reach the job, and nothing is lost without a word. Gradients go as PDF shadings and a tiled
// picture as one picture drawn once per tile (page 1), a gradient in an opacity mask as a soft mask
// holding a shading (page 2), a half-transparent gradient as its colours under a soft mask of its opacity:
// all stay vector content. A gradient in a transparency group, which the PDF writer loses, is found by the
// check every fine page gets, and that page goes as a raster at the printer's resolution (the test
// printer's is 600 dpi), saying which page and why. Drawn, the job is the document.
TEST(FineCheckTest, BrushesPrintAndAPageTheVectorJobWouldChangeGoesAsARaster) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const struct {
        const char* fixture;
        bool raster; // its first page goes as a raster
    } cases[] = {{"brushes.xps", false}, {"translucent-gradient.xps", false}, {"group-gradient.pdf", true}};
    for (const auto& [fixture, raster] : cases) {
        SCOPED_TRACE(fixture);
        const QString original = FixturePath(QLatin1String(fixture));
        const SentJob fine = printOnce(QLatin1String(fixture), PrintQuality::Fine, Orientation::Portrait);
        ASSERT_TRUE(fine.outcome.printed()) << fine.outcome.reason().toStdString();
        const int pages = int(InspectPdf(original, 0).size());
        ASSERT_EQ(int(InspectPdf(fine.document, 0).size()), pages);
        // Scaled onto the printable area, the 30 tiles' 480 sharp squares differ along their edges (about
        // 1.5 % of the page); a lost gradient differs on a third of it.
        for (int i = 0; i < pages; ++i)
            EXPECT_LE(DifferingShare(DrawForPrint(original, i, 100), DrawForPrint(fine.document, i, 100)),
                      0.02)
                << "page " << i + 1;
        if (raster) {
            EXPECT_TRUE(fine.outcome.note.startsWith(
                QStringLiteral("第 1 页无法按精细模式打印，已按 600 dpi 图像打印：")))
                << fine.outcome.note.toStdString();
            EXPECT_NEAR(FirstPageImage(fine.document, 0).width(), 595.0 / 72 * 600, 2); // A4 at 600 dpi
            continue;
        }
        EXPECT_TRUE(fine.outcome.note.isEmpty()) << fine.outcome.note.toStdString();
        for (int i = 0; i < pages; ++i)
            EXPECT_LT(FirstPageImage(fine.document, i).width(), 100) << "page " << i + 1; // no raster
        if (QByteArray(fixture) == "brushes.xps") {
            EXPECT_EQ(FirstPageImage(fine.document, 0).width(), 64); // the tile's own picture
        }
    }
}

// A resource name past the 127 bytes PDF readers are built for is cut alike in the fine job's resources
// and content (MuPDF cuts it as it reads the resources): no content of the job holds a longer name, and
// the text set in that font is still text.
TEST(FineNamesTest, OverlongNamesAreCutAlikeInResourcesAndContent) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("long-name.pdf"))};
    batch.destination = PrintDestination::PdfFolder();
    batch.ticket.quality = PrintQuality::Fine;
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
    const QString job = QDir(output.path()).filePath(QStringLiteral("long-name.pdf"));
    EXPECT_EQ(LongestContentName(FixturePath(QStringLiteral("long-name.pdf"))), 150); // the fixture's own
    EXPECT_EQ(LongestContentName(job), 127);
    EXPECT_TRUE(PageText(job, 0).contains(QStringLiteral("Long name"))) << PageText(job, 0).toStdString();
}

// One verdict for both qualities: the fine mode draws every page for its check, so a document fails or
// prints as in the standard mode, in the same words (content lost to damage, an image MuPDF cannot
// decode, pages blank by construction in a repaired document, a blank page, a page group's blending colour
// space MuPDF reports and passes over, and that beside an image it cannot decode).
TEST(FineVerdictTest, BothQualitiesAgreeOnWhetherADocumentPrints) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const struct {
        const char* fixture;
        bool prints;
    } cases[] = {{"lost-contents.pdf", false},
                 {"hostile/damaged-image.pdf", false},
                 {"repaired-blank.pdf", true},
                 {"blank-page.pdf", true},
                 {"unknown-group-colourspace.pdf", true},
                 {"unknown-group-colourspace-damaged-image.pdf", false}};
    for (const auto& [fixture, prints] : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(fixture);
            std::vector<DocumentOutcome> outcomes[2];
            for (const PrintQuality quality : {PrintQuality::Standard, PrintQuality::Fine}) {
                Batch batch;
                batch.documents = {FixturePath(QString::fromLatin1(fixture))};
                batch.destination = PrintDestination::PdfFolder();
                batch.ticket.quality = quality;
                outcomes[quality == PrintQuality::Fine] = Outcomes(RunBatch(batch));
            }
            ASSERT_EQ(outcomes[0].size(), 1u);
            ASSERT_EQ(outcomes[1].size(), 1u);
            EXPECT_EQ(outcomes[1][0].kind, outcomes[0][0].kind);
            EXPECT_EQ(outcomes[1][0].reason().toStdString(), outcomes[0][0].reason().toStdString());
            EXPECT_EQ(outcomes[0][0].printed(), prints) << outcomes[0][0].reason().toStdString();
            // Printed, the page is the page, as vector content.
            if (prints && outcomes[1][0].printed()) {
                EXPECT_TRUE(outcomes[1][0].note.isEmpty()) << outcomes[1][0].note.toStdString();
            }
        }();
    }
    // The page group's page prints whole: its words, its half-transparent block.
    const QString original = FixturePath(QStringLiteral("unknown-group-colourspace.pdf"));
    const QString job = QDir(output.path()).filePath(QStringLiteral("unknown-group-colourspace.pdf"));
    EXPECT_LE(DifferingShareOfPage(original, 0, job, 100), 0.01);
}

} // namespace

// The fine mode writes pages in the render process too: a page MuPDF never finishes fails at its bound
// (with slack for a busy machine), by the parent's bound where MuPDF does not look at its own, and the
// document after it prints. Pages whose drawing never ends though their content could be written as it
// stands (a path of many segments, a dense tiling) fail as in the standard mode: every page is drawn for
// its check.
namespace {

class FineEndlessPageTest : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(FineEndlessPageTest, FailsAtItsBoundAndTheNextDocumentPrints) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const QString next = FixturePath(QStringLiteral("two-pages.pdf"));
    constexpr std::chrono::milliseconds kBound{2000};
    const char* name = GetParam();
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("endless/") + QLatin1String(name)), next};
    batch.destination = PrintDestination::PdfFolder();
    batch.ticket.quality = PrintQuality::Fine;
    batch.pageTimeout = kBound;
    QElapsedTimer clock;
    clock.start();
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    EXPECT_LT(clock.elapsed(), kBound.count() + 2000 + 3000);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].kind, OutcomeKind::PageFailed);
    EXPECT_TRUE(outcomes[0].pageTimedOut);
    EXPECT_TRUE(outcomes[1].printed());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FineEndlessPageTest,
                         testing::Values("partial-curve.xps", "nan-arc.xps", "huge-rotation-arc.xps",
                                         "hostile-glyph-indices.xps", "many-segments.xps", "tiny-tiling.pdf"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return CaseNameOf(row.param);
                         });
