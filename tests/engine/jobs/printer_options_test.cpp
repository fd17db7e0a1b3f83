#include "engine/jobs/page_printer.h"
#include "platform/spooler.h"
#include "tests/print_support/batch_runner.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The two-sided, black-and-white queue of the test server (Office is one-sided and colour).
QString DuplexPrinterName() {
    return qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"));
}

// A keyword attribute of a job as the print server holds it; empty when it has none.
QByteArray JobKeyword(int jobId, const char* name) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                     jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
    const TestServerConnection server = ConnectToTestServer();
    if (!server) {
        ippDelete(request);
        return {};
    }
    const std::unique_ptr<ipp_t, decltype(&ippDelete)> answer(cupsDoRequest(server.get(), request, "/"),
                                                              &ippDelete);
    ipp_attribute_t* attribute = answer ? ippFindAttribute(answer.get(), name, IPP_TAG_KEYWORD) : nullptr;
    return attribute ? QByteArray(ippGetString(attribute, 0, nullptr)) : QByteArray();
}

} // namespace

// What each destination offers, as the print server's queues (and our own PDF destination) say it; a queue
// that does not exist says nothing.
TEST(PrinterOptionsTest, EachDestinationSaysWhatItOffers) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    constexpr Sides OneSided = Sides::OneSided;
    constexpr Sides TwoSidedLongEdge = Sides::TwoSidedLongEdge;
    constexpr Sides TwoSidedShortEdge = Sides::TwoSidedShortEdge;
    constexpr ColorMode Color = ColorMode::Color;
    constexpr ColorMode Monochrome = ColorMode::Monochrome;
    const struct {
        const char* name;
        PrintDestination destination;
        PrinterOptions expected;
    } cases[] = {
        {"one-sided colour queue",
         PrintDestination::Queue(TestPrinterName()),
         {{OneSided}, OneSided, {Color, Monochrome}, Color}},
        {"two-sided grey queue",
         PrintDestination::Queue(DuplexPrinterName()),
         {{OneSided, TwoSidedLongEdge, TwoSidedShortEdge}, OneSided, {Monochrome}, Monochrome}},
        {"PDF destination",
         PrintDestination::PdfFolder(),
         {{OneSided}, OneSided, {Color, Monochrome}, Color}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeError error;
        const std::optional<PrinterOptions> offered = Spooler().printerOptions(c.destination, &error);
        ASSERT_TRUE(offered) << error.message.toStdString();
        EXPECT_EQ(*offered, c.expected);
        EXPECT_EQ(offered->offersDuplex(), c.expected.sides.size() > 1);
    }
    ExchangeError error;
    EXPECT_FALSE(Spooler().printerOptions(PrintDestination::Queue(QStringLiteral("NoSuchQueue")), &error));
    EXPECT_EQ(error.kind, ExchangeError::Kind::Refused);
}

// Every copy's job carries the sides and colour mode the batch chose, as the print server received them,
// and nothing of what the batch left to the queue.
TEST(PrinterOptionsTest, EveryJobOfABatchCarriesTheChosenOptions) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const struct {
        const char* name;
        QString queue;
        JobOptions options;
    } cases[] = {
        {"long edge, grey", DuplexPrinterName(), {Sides::TwoSidedLongEdge, ColorMode::Monochrome}},
        {"short edge", DuplexPrinterName(), {Sides::TwoSidedShortEdge, ColorMode::QueueDefault}},
        {"one-sided, grey on a colour printer", TestPrinterName(), {Sides::OneSided, ColorMode::Monochrome}},
        {"colour", TestPrinterName(), {Sides::QueueDefault, ColorMode::Color}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        batch.documents = {FixturePath(QStringLiteral("two-pages.pdf"))};
        batch.destination = PrintDestination::Queue(c.queue);
        batch.copies = 2;
        batch.options = c.options;
        const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
        ASSERT_EQ(outcomes[0].jobIds.size(), 2);
        for (int job : outcomes[0].jobIds) {
            // What was left to the queue is not sent at all.
            EXPECT_EQ(JobKeyword(job, "sides"), SidesKeyword(c.options.sides)) << job;
            EXPECT_EQ(JobKeyword(job, "print-color-mode"), ColorModeKeyword(c.options.color)) << job;
        }
    }
}

// The PDF destination has no printer to drop the colour: black-and-white writes grey pages, and colour
// keeps the sheets' colours.
TEST(PrinterOptionsTest, PdfDestinationWritesGreyPagesForBlackAndWhite) {
    QTemporaryDir sheets;
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const QStringList pages = {WriteSheet(sheets.path(), QStringLiteral("0.png"), false, 1),
                               WriteSheet(sheets.path(), QStringLiteral("1.png"), true, 2)};
    for (const ColorMode color : {ColorMode::Monochrome, ColorMode::Color}) {
        const bool grey = color == ColorMode::Monochrome;
        SCOPED_TRACE(grey ? "black-and-white" : "colour");
        PrintTarget target = AskPrintTarget(PrintDestination::PdfFolder(), Orientation::Portrait);
        target.options.color = color;
        const PagePrintOutcome outcome = PrintSheets(pages, target, 1, grey ? "grey.pdf" : "colour.pdf");
        ASSERT_EQ(outcome.outputFiles.size(), 1);
        for (int page = 0; page < 2; ++page) {
            const QImage image = FirstPageImage(outcome.outputFiles[0], page);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.isGrayscale(), grey) << page;
            // The red corner block: grey of the same lightness, or red as it was.
            const QColor corner = image.pixelColor(5, 5);
            if (grey)
                EXPECT_EQ(corner.red(), qGray(255, 0, 0)) << page;
            else
                EXPECT_EQ(corner, QColor(Qt::red)) << page;
        }
    }
}
