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
#include <string>

namespace {

// The two-sided, black-and-white queue of the test server (Office is one-sided and colour).
QString DuplexPrinterName() {
    return qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"));
}

// A keyword attribute of a job as the print server holds it; empty when it has none.
QByteArray JobKeyword(int jobId, const char* name) {
    const IppAnswer answer = ServerJobAttributes(jobId, name);
    ipp_attribute_t* attribute = answer ? ippFindAttribute(answer.get(), name, IPP_TAG_KEYWORD) : nullptr;
    return attribute ? QByteArray(ippGetString(attribute, 0, nullptr)) : QByteArray();
}

// The test server's queues are known only when the tests run: rows name them by their kind.
enum class Destination { ColourQueue, DuplexQueue, PdfFolder };

PrintDestination DestinationOf(Destination destination) {
    switch (destination) {
    case Destination::ColourQueue:
        return PrintDestination::Queue(TestPrinterName());
    case Destination::DuplexQueue:
        return PrintDestination::Queue(DuplexPrinterName());
    case Destination::PdfFolder:
        break;
    }
    return PrintDestination::PdfFolder();
}

struct OffersCase {
    const char* name;
    Destination destination;
    PrinterOptions expected;
};

class DestinationOffers : public testing::TestWithParam<OffersCase> {};

struct OptionsCase {
    const char* name;
    Destination queue;
    JobOptions options;
};

class BatchOptions : public testing::TestWithParam<OptionsCase> {};

} // namespace

// What each destination offers, as the print server's queues (and our own PDF destination) say it; a queue
// that does not exist says nothing.
TEST_P(DestinationOffers, WhatTheDestinationSays) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const OffersCase& c = GetParam();
    ExchangeError error;
    const std::optional<PrinterOptions> offered =
        Spooler().printerOptions(DestinationOf(c.destination), &error);
    ASSERT_TRUE(offered) << error.message.toStdString();
    // Paper and trays have tests of their own.
    EXPECT_EQ(offered->sides, c.expected.sides);
    EXPECT_EQ(offered->sidesDefault, c.expected.sidesDefault);
    EXPECT_EQ(offered->colors, c.expected.colors);
    EXPECT_EQ(offered->colorDefault, c.expected.colorDefault);
    EXPECT_EQ(offered->offersDuplex(), c.expected.sides.size() > 1);
}

INSTANTIATE_TEST_SUITE_P(
    PrinterOptionsTest, DestinationOffers,
    testing::Values(OffersCase{"OneSidedColourQueue",
                               Destination::ColourQueue,
                               {{Sides::OneSided},
                                Sides::OneSided,
                                {ColorMode::Color, ColorMode::Monochrome},
                                ColorMode::Color,
                                {},
                                {}}},
                    OffersCase{"TwoSidedGreyQueue",
                               Destination::DuplexQueue,
                               {{Sides::OneSided, Sides::TwoSidedLongEdge, Sides::TwoSidedShortEdge},
                                Sides::OneSided,
                                {ColorMode::Monochrome},
                                ColorMode::Monochrome,
                                {},
                                {}}},
                    OffersCase{"PdfDestination",
                               Destination::PdfFolder,
                               {{Sides::OneSided},
                                Sides::OneSided,
                                {ColorMode::Color, ColorMode::Monochrome},
                                ColorMode::Color,
                                {},
                                {}}}),
    [](const testing::TestParamInfo<OffersCase>& row) { return std::string(row.param.name); });

TEST(PrinterOptionsTest, QueueThatDoesNotExistSaysNothing) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    ExchangeError error;
    EXPECT_FALSE(Spooler().printerOptions(PrintDestination::Queue(QStringLiteral("NoSuchQueue")), &error));
    EXPECT_EQ(error.kind, ExchangeError::Kind::Refused);
}

// Every copy's job carries the sides and colour mode the batch chose, as the print server received them,
// and nothing of what the batch left to the queue.
TEST_P(BatchOptions, EveryJobOfABatchCarriesTheChosenOptions) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const OptionsCase& c = GetParam();
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("two-pages.pdf"))};
    batch.destination = DestinationOf(c.queue);
    batch.ticket.copies = 2;
    batch.ticket.options = c.options;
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

INSTANTIATE_TEST_SUITE_P(
    PrinterOptionsTest, BatchOptions,
    testing::Values(OptionsCase{"LongEdgeGrey",
                                Destination::DuplexQueue,
                                {Sides::TwoSidedLongEdge, ColorMode::Monochrome}},
                    OptionsCase{"ShortEdge",
                                Destination::DuplexQueue,
                                {Sides::TwoSidedShortEdge, ColorMode::QueueDefault}},
                    OptionsCase{"OneSidedGreyOnAColourPrinter",
                                Destination::ColourQueue,
                                {Sides::OneSided, ColorMode::Monochrome}},
                    OptionsCase{"Colour", Destination::ColourQueue, {Sides::QueueDefault, ColorMode::Color}}),
    [](const testing::TestParamInfo<OptionsCase>& row) { return std::string(row.param.name); });

// The PDF destination has no printer to drop the colour: black-and-white writes grey pages, and colour
// keeps the sheets' colours.
TEST(PrinterOptionsTest, PdfDestinationWritesGreyPagesForBlackAndWhite) {
    QTemporaryDir sheets;
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const QStringList pages = {WriteSheet(sheets.path(), QStringLiteral("0.png"), false, 1),
                               WriteSheet(sheets.path(), QStringLiteral("1.png"), true, 2)};
    for (const ColorMode color : {ColorMode::Monochrome, ColorMode::Color}) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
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
        }();
    }
}
