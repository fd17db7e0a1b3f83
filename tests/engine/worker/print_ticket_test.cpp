// Tickets as the printer receives them: the pages chosen, in their order, in both qualities; the paper
// and tray in the jobs' media-col and the received pages' sizes; each page on paper of its own size;
// documents with tickets of their own beside the batch's; pages past the end; pages several to a side and
// booklets.

#include "engine/jobs/page_printer.h"
#include "tests/print_support/batch_runner.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// The test server's queue with A3 and B5 besides the usual sizes, and two trays (tray-1, tray-2).
QString WidePrinterName() {
    return qEnvironmentVariable("TARNWICK_TEST_WIDE_PRINTER", QStringLiteral("Wide"));
}

constexpr QSizeF kA4(595.28, 841.89);
constexpr QSizeF kA3(841.89, 1190.55);
constexpr QSizeF kLetter(612, 792);

bool sameSize(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) < 2 && std::abs(a.height() - b.height()) < 2;
}

// What the print server holds of a job: its media-col's size and tray, its page-ranges, whether it ended.
struct JobAsHeld {
    int width = 0;
    int height = 0;
    QByteArray tray;
    QByteArray pageRanges; // "3-4", empty when none was sent
    bool ended = false;
};

JobAsHeld jobAsHeld(int jobId) {
    JobAsHeld held;
    const IppAnswer answer = ServerJobAttributes(jobId);
    if (!answer)
        return held;
    if (ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM))
        held.ended = ippGetInteger(state, 0) >= IPP_JSTATE_CANCELED;
    if (ipp_attribute_t* col = ippFindAttribute(answer.get(), "media-col", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* media = ippGetCollection(col, 0);
        if (ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* dimensions = ippGetCollection(size, 0);
            held.width = ippGetInteger(ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER), 0);
            held.height = ippGetInteger(ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER), 0);
        }
        if (ipp_attribute_t* source = ippFindAttribute(media, "media-source", IPP_TAG_ZERO))
            held.tray = ippGetString(source, 0, nullptr);
    }
    if (ipp_attribute_t* ranges = ippFindAttribute(answer.get(), "page-ranges", IPP_TAG_RANGE)) {
        for (int i = 0; i < ippGetCount(ranges); ++i) {
            int upper = 0;
            const int lower = ippGetRange(ranges, i, &upper);
            held.pageRanges += (i ? "," : "") + QByteArray::number(lower) + '-' + QByteArray::number(upper);
        }
    }
    return held;
}

// How many documents the printer behind a queue has received, once the queue has none of its jobs under
// way (waited for up to 120 s): jobs of earlier tests still printing would count as this test's.
qsizetype receivedBefore(const QString& folderName, const QString& queue) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const TestServerConnection server = ConnectToTestServer();
        cups_job_t* jobs = nullptr;
        const int active =
            server ? cupsGetJobs2(server.get(), &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE)
                   : 0;
        cupsFreeJobs(active, jobs);
        if (active == 0)
            break;
        QThread::msleep(100);
    }
    return ReceivedDocumentsIn(folderName).size();
}

// Waits (up to 120 s) for the jobs to end and their documents to reach the printer; those documents.
QStringList receivedFor(const QList<int>& jobIds, const QString& folderName, qsizetype before) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const bool ended =
            std::all_of(jobIds.begin(), jobIds.end(), [](int id) { return jobAsHeld(id).ended; });
        const QStringList received = ReceivedDocumentsIn(folderName);
        if (ended && received.size() >= before + jobIds.size())
            return received.mid(before);
        QThread::msleep(100);
    }
    return {};
}

std::vector<QSizeF> pageSizes(const QStringList& documents) {
    std::vector<QSizeF> sizes;
    for (const QString& document : documents)
        for (const InspectedPage& page : InspectPdf(document, 0))
            sizes.push_back(page.shown);
    return sizes;
}

struct PagesCase {
    const char* name;
    const char* ranges;
    PageSubset subset;
    bool reverse;
    PrintQuality quality;
    std::vector<int> pages; // of twelve-pages.pdf, in the order they come out
};

void PrintTo(const PagesCase& c, std::ostream* out) {
    *out << c.name;
}

class TicketPagesTest : public testing::TestWithParam<PagesCase> {};

// Only the pages chosen reach the printer, in the order chosen: odd, even and reverse are ours, so every
// printer does them; no page-ranges is sent for them.
TEST_P(TicketPagesTest, OnlyTheChosenPagesArriveInTheirOrder) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const PagesCase& c = GetParam();
    Batch batch;
    const QString document = FixturePath(QStringLiteral("twelve-pages.pdf"));
    batch.documents = {document};
    batch.destination = PrintDestination::Queue(WidePrinterName());
    batch.ticket.pages = {QString::fromUtf8(c.ranges), c.subset, c.reverse};
    batch.ticket.quality = c.quality;
    const qsizetype before = receivedBefore(QStringLiteral("received-wide"), WidePrinterName());
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
    EXPECT_EQ(outcomes[0].pageCount, 12);
    EXPECT_EQ(outcomes[0].pagesRendered, int(c.pages.size()));
    ASSERT_EQ(outcomes[0].jobIds.size(), 1);
    EXPECT_TRUE(jobAsHeld(outcomes[0].jobIds[0]).pageRanges.isEmpty());
    const QStringList received = receivedFor(outcomes[0].jobIds, QStringLiteral("received-wide"), before);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(PagesShown(received, document), c.pages);
}

const PagesCase kPagesCases[] = {
    {"RangesAsTypedStandard",
     "1-2，5, 11-",
     PageSubset::All,
     false,
     PrintQuality::Standard,
     {1, 2, 5, 11, 12}},
    {"RangesAsTypedFine", "1-2，5, 11-", PageSubset::All, false, PrintQuality::Fine, {1, 2, 5, 11, 12}},
    {"OddStandard", "", PageSubset::Odd, false, PrintQuality::Standard, {1, 3, 5, 7, 9, 11}},
    {"EvenReversedFine", "", PageSubset::Even, true, PrintQuality::Fine, {12, 10, 8, 6, 4, 2}},
    {"ReversedRangeStandard", "3-6", PageSubset::All, true, PrintQuality::Standard, {6, 5, 4, 3}},
};

INSTANTIATE_TEST_SUITE_P(Twelve, TicketPagesTest, testing::ValuesIn(kPagesCases),
                         [](const testing::TestParamInfo<PagesCase>& row) {
                             return std::string(row.param.name);
                         });

// The paper and tray chosen go in every job's media-col, and the printer receives pages of that paper, in
// both qualities; the standard sheet has the paper's shape.
TEST(TicketPaperTest, ThePaperAndTrayChosenReachThePrinter) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const struct {
        const char* name;
        PaperChoice paper;
        QByteArray tray;
        PrintQuality quality;
        int width, height; // media-col, hundredths of a millimetre
        QSizeF received;
        QSize sheet; // the standard sheet in pixels: the paper's shape at ten pixels a millimetre
    } cases[] = {
        {"A3 from tray 2, standard", PaperChoice::named("iso_a3_297x420mm"), "tray-2", PrintQuality::Standard,
         29700, 42000, kA3, QSize(2970, 4200)},
        {"Letter from tray 1, fine", PaperChoice::named("na_letter_8.5x11in"), "tray-1", PrintQuality::Fine,
         21590, 27940, kLetter, QSize()},
        {"the default: A4, the queue's tray",
         PaperChoice{},
         {},
         PrintQuality::Standard,
         21000,
         29700,
         kA4,
         QSize(2100, 2970)},
    };
    const QString document = FixturePath(QStringLiteral("two-pages.pdf"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        batch.documents = {document};
        batch.destination = PrintDestination::Queue(WidePrinterName());
        batch.ticket.paper = c.paper;
        batch.ticket.tray = c.tray;
        batch.ticket.quality = c.quality;
        batch.ticket.copies = 2;
        const qsizetype before = receivedBefore(QStringLiteral("received-wide"), WidePrinterName());
        const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
        ASSERT_EQ(outcomes[0].jobIds.size(), 2);
        for (const int job : outcomes[0].jobIds) {
            const JobAsHeld held = jobAsHeld(job);
            EXPECT_EQ(held.width, c.width);
            EXPECT_EQ(held.height, c.height);
            EXPECT_EQ(held.tray, c.tray);
            if (c.sheet.isValid()) {
                EXPECT_EQ(FirstPageImage(SentDocument(job), 0).size(), c.sheet);
            }
            // What we sent has pages of the paper too, whatever the print system makes of it.
            for (const InspectedPage& page : InspectPdf(SentDocument(job), 0))
                EXPECT_TRUE(sameSize(page.shown, c.received))
                    << page.shown.width() << "x" << page.shown.height();
        }
        const QStringList received = receivedFor(outcomes[0].jobIds, QStringLiteral("received-wide"), before);
        ASSERT_EQ(received.size(), 2);
        for (const QSizeF size : pageSizes(received))
            EXPECT_TRUE(sameSize(size, c.received)) << size.width() << "x" << size.height();
        EXPECT_EQ(PagesShown(received, document), (std::vector<int>{1, 2, 1, 2}));
    }
}

// Each page on paper of its own size: a document of A4, A4 turned, A3 and Letter pages goes as one job per
// run of one paper, with page-ranges, on a queue with all three; on a queue without A3, its A3 page goes on
// A4, the nearest larger size being none.
TEST(TicketPaperTest, EachPageGoesOnPaperOfItsOwnSize) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString document = FixturePath(QStringLiteral("mixed-sizes.pdf"));
    const struct {
        const char* name;
        QString queue;
        QString received;
        std::vector<QByteArray> ranges;
        std::vector<QSizeF> pages;
        std::vector<int> shown; // Office's face-up bin has the print system reverse each job's pages
    } cases[] = {
        {"queue with A3",
         WidePrinterName(),
         QStringLiteral("received-wide"),
         {"1-2", "3-3", "4-4"},
         {kA4, kA4, kA3, kLetter},
         {1, 2, 3, 4}},
        {"queue without A3",
         TestPrinterName(),
         QStringLiteral("received"),
         {"1-3", "4-4"},
         {kA4, kA4, kA4, kLetter},
         {3, 2, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        batch.documents = {document};
        batch.destination = PrintDestination::Queue(c.queue);
        batch.ticket.paper = PaperChoice::byPageSize();
        const qsizetype before = receivedBefore(c.received, c.queue);
        const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
        ASSERT_EQ(outcomes.size(), 1u);
        ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
        ASSERT_EQ(size_t(outcomes[0].jobIds.size()), c.ranges.size());
        EXPECT_EQ(size_t(outcomes[0].jobsPerCopy), c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); ++i)
            EXPECT_EQ(jobAsHeld(outcomes[0].jobIds[int(i)]).pageRanges, c.ranges[i]);
        const QStringList received = receivedFor(outcomes[0].jobIds, c.received, before);
        ASSERT_EQ(size_t(received.size()), c.ranges.size());
        const std::vector<QSizeF> sizes = pageSizes(received);
        ASSERT_EQ(sizes.size(), c.pages.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
            // The A4 paper of a turned page is upright: the batch's orientation holds.
            EXPECT_TRUE(sameSize(sizes[i], c.pages[i]))
                << i << ": " << sizes[i].width() << "x" << sizes[i].height();
        }
        EXPECT_EQ(PagesShown(received, document), c.shown);
    }
}

// Documents with tickets of their own print as those say, and the others as the batch's ticket; a range
// past the end fails its document untried, a range partly past it prints what exists and says so; a ticket
// asking for what the queue lacks fails its document without a job.
TEST(TicketPaperTest, DocumentsWithTicketsOfTheirOwnBesideTheBatchs) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString two = FixturePath(QStringLiteral("two-pages.pdf"));
    const QString twelve = FixturePath(QStringLiteral("twelve-pages.pdf"));
    Batch batch;
    batch.documents = {two, twelve, twelve, two, twelve};
    batch.destination = PrintDestination::Queue(WidePrinterName());
    batch.ticket.paper = PaperChoice::named("iso_a3_297x420mm");
    PrintTicket own;
    own.pages.ranges = QStringLiteral("11-14");
    own.copies = 2;
    own.paper = PaperChoice::named("iso_b5_176x250mm");
    own.tray = "tray-2";
    PrintTicket pastTheEnd;
    pastTheEnd.pages.ranges = QStringLiteral("20-");
    PrintTicket notOffered;
    notOffered.tray = "tray-9";
    batch.ownTickets = {std::nullopt, own, pastTheEnd, std::nullopt, notOffered};
    const qsizetype before = receivedBefore(QStringLiteral("received-wide"), WidePrinterName());
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
    EXPECT_TRUE(outcomes[1].printed()) << outcomes[1].reason().toStdString();
    EXPECT_TRUE(outcomes[1].note.contains(QStringLiteral("13-14"))) << outcomes[1].note.toStdString();
    EXPECT_EQ(outcomes[2].kind, OutcomeKind::PagesNotInDocument);
    EXPECT_TRUE(outcomes[2].reason().contains(QStringLiteral("超出"))) << outcomes[2].reason().toStdString();
    EXPECT_TRUE(outcomes[2].reason().contains(QStringLiteral("共 12 页")))
        << outcomes[2].reason().toStdString();
    EXPECT_TRUE(outcomes[2].jobIds.isEmpty());
    EXPECT_TRUE(outcomes[3].printed()) << outcomes[3].reason().toStdString();
    EXPECT_EQ(outcomes[4].kind, OutcomeKind::SettingNotSupported);
    EXPECT_TRUE(outcomes[4].reason().contains(QStringLiteral("tray-1, tray-2")))
        << outcomes[4].reason().toStdString();
    EXPECT_TRUE(outcomes[4].jobIds.isEmpty());

    QList<int> jobs = outcomes[0].jobIds + outcomes[1].jobIds + outcomes[3].jobIds;
    ASSERT_EQ(jobs.size(), 4);
    EXPECT_EQ(jobAsHeld(jobs[0]).height, 42000);
    EXPECT_EQ(jobAsHeld(jobs[1]).height, 25000);
    EXPECT_EQ(jobAsHeld(jobs[1]).tray, "tray-2");
    EXPECT_EQ(jobAsHeld(jobs[2]).height, 25000);
    EXPECT_EQ(jobAsHeld(jobs[3]).height, 42000);
    EXPECT_TRUE(jobAsHeld(jobs[3]).tray.isEmpty());
    const QStringList received = receivedFor(jobs, QStringLiteral("received-wide"), before);
    ASSERT_EQ(received.size(), 4);
    EXPECT_EQ(PagesShown({received[0]}, two), (std::vector<int>{1, 2}));
    EXPECT_EQ(PagesShown({received[1], received[2]}, twelve), (std::vector<int>{11, 12, 11, 12}));
    EXPECT_EQ(PagesShown({received[3]}, two), (std::vector<int>{1, 2}));
    const std::vector<QSizeF> sizes = pageSizes(received);
    ASSERT_EQ(sizes.size(), 8u);
    EXPECT_TRUE(sameSize(sizes[0], kA3));
    EXPECT_TRUE(sameSize(sizes[2], QSizeF(498.9, 708.66)));
    EXPECT_TRUE(sameSize(sizes[7], kA3));
}

// A chosen page that cannot be drawn is named by its own number, and the chosen pages before it print.
TEST(TicketPaperTest, AChosenPageThatFailsIsNamedByItsNumber) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const struct {
        const char* name;
        QString pages;
        QString says;
        int printed;
    } cases[] = {
        {"every page", {}, QStringLiteral("部分打印：第 1 页已打印，第 2 至 3 页失败"), 1},
        {"chosen pages in reverse", QStringLiteral("3,2,1"),
         QStringLiteral("部分打印：第 3 页已打印，第 1 至 2 页失败"), 1},
        {"the first chosen page fails", QStringLiteral("2-3"), QStringLiteral("页面渲染失败：第 2 至 3 页"),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        batch.documents = {FixturePath(QStringLiteral("missing-middle-page.xps"))};
        batch.destination = PrintDestination::PdfFolder();
        batch.ticket.pages.ranges = c.pages;
        const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, OutcomeKind::PageFailed);
        EXPECT_TRUE(outcomes[0].reason().startsWith(c.says)) << outcomes[0].reason().toStdString();
        EXPECT_EQ(outcomes[0].pagesRendered, c.printed);
    }
}

} // namespace

namespace {

struct PartialCase {
    const char* name;
    PageSelection pages;
    QList<int> printed; // the document's own pages (from 1), as the outcome names them
    QList<int> failed;
    std::vector<int> received; // the pages the printer received, in their order
    const char* says;
    PrintQuality quality = PrintQuality::Standard;
};

void PrintTo(const PartialCase& c, std::ostream* out) {
    *out << c.name;
}

QList<int> fromOne(const QList<int>& pages) {
    QList<int> numbers;
    for (const int page : pages)
        numbers << page + 1;
    return numbers;
}

class PartialPrintTest : public testing::TestWithParam<PartialCase> {};

// A page that cannot be drawn: the pages before it reach the printer, they alone, and once the print system
// says their job completed the outcome names what printed and what failed by the document's own numbers.
TEST_P(PartialPrintTest, ThePagesBeforeAFailingPagePrintAndAreNamed) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const PartialCase& c = GetParam();
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("broken-second-page.pdf"))};
    batch.destination = PrintDestination::Queue(WidePrinterName());
    batch.ticket.pages = c.pages;
    batch.ticket.quality = c.quality;
    const qsizetype before = receivedBefore(QStringLiteral("received-wide"), WidePrinterName());
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    ASSERT_EQ(outcomes.size(), 1u);
    const DocumentOutcome& outcome = outcomes[0];
    EXPECT_EQ(outcome.kind, OutcomeKind::PageFailed);
    EXPECT_TRUE(outcome.partlyPrinted());
    EXPECT_EQ(outcome.copiesPrinted, 1);
    EXPECT_EQ(fromOne(outcome.printedPages), c.printed);
    EXPECT_EQ(fromOne(outcome.failedPages), c.failed);
    EXPECT_TRUE(outcome.reason().startsWith(QString::fromUtf8(c.says))) << outcome.reason().toStdString();
    ASSERT_EQ(outcome.jobIds.size(), 1);
    const QStringList received = receivedFor(outcome.jobIds, QStringLiteral("received-wide"), before);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(PagesShown(received, FixturePath(QStringLiteral("three-pages.pdf"))), c.received);
}

INSTANTIATE_TEST_SUITE_P(
    Tickets, PartialPrintTest,
    testing::Values(
        PartialCase{"every_page", {}, {1}, {2, 3}, {1}, "部分打印：第 1 页已打印，第 2 至 3 页失败："},
        PartialCase{"reverse",
                    {{}, PageSubset::All, true},
                    {3},
                    {2, 1},
                    {3},
                    "部分打印：第 3 页已打印，第 1 至 2 页失败："},
        PartialCase{
            "fine", {}, {1}, {2, 3}, {1}, "部分打印：第 1 页已打印，第 2 至 3 页失败：", PrintQuality::Fine},
        PartialCase{"chosen_out_of_order",
                    {QStringLiteral("3,1,2"), PageSubset::All, false},
                    {3, 1},
                    {2},
                    {3, 1},
                    "部分打印：第 1、3 页已打印，第 2 页失败："}),
    [](const testing::TestParamInfo<PartialCase>& param) { return std::string(param.param.name); });

// Several pages a side: a side goes only whole, and a booklet's sides hold pages out of their order, so
// what printed is the pages of the sides that went, not the pages drawn before the failure.
TEST(PartialPrintImposedTest, OnlyThePagesOfSidesThatWentAreNamedPrinted) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    struct Case {
        const char* name;
        PrintQuality quality;
        Imposing imposing;
        const char* ranges;
        QList<int> printed, failed; // from 1, ascending
    };
    const Case cases[] = {
        // Pages 1, 3 and 4 draw before 2 fails; the side of 4 and 2 does not go.
        {"two up", PrintQuality::Standard, {2, false}, "1,3,4,2", {1, 3}, {2, 4}},
        // The first side holds pages 8 and 1; the second, 2 and 7, fails.
        {"booklet", PrintQuality::Fine, {1, true}, "", {1, 8}, {2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString queue = c.imposing.booklet ? qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER",
                                                                        QStringLiteral("Twosided"))
                                                 : WidePrinterName();
        const QString folder =
            c.imposing.booklet ? QStringLiteral("received-duplex") : QStringLiteral("received-wide");
        Batch batch;
        batch.documents = {FixturePath(QStringLiteral("broken-second-of-eight.pdf"))};
        batch.destination = PrintDestination::Queue(queue);
        batch.ticket.quality = c.quality;
        batch.ticket.imposing = c.imposing;
        batch.ticket.pages = *ParsePageSelection(QString::fromUtf8(c.ranges));
        const qsizetype before = receivedBefore(folder, queue);
        const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
        ASSERT_EQ(outcomes.size(), 1u);
        const DocumentOutcome& outcome = outcomes[0];
        EXPECT_EQ(outcome.kind, OutcomeKind::PageFailed);
        QList<int> printed = fromOne(outcome.printedPages), failed = fromOne(outcome.failedPages);
        std::sort(printed.begin(), printed.end());
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(failed, c.failed);
        const QStringList received = receivedFor(outcome.jobIds, folder, before);
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(InspectPdf(received[0], 20).size(), 1u) << "one side went";
    }
}

// Pages several to a side and booklets, as the printer receives them: grounds.pdf has seven pages, portrait
// and landscape in turn, each on a ground of its own grey; drawn, each received side shows where every page
// went and at what size, and each page there is compared whole with the original.
struct ImposingCase {
    const char* name;
    PrintQuality quality;
    Imposing imposing;
    const char* ranges;                  // the pages chosen before imposing
    std::vector<std::vector<int>> sides; // the original's page (from 1) in each cell, 0 blank
    bool landscape;                      // the sheet as received
};

void PrintTo(const ImposingCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr int kProbeDpi = 72;

// The box of the pixels of one page's ground grey; empty when the page is not on the side. A pixel counts
// when its 3 x 3 neighbourhood is all of that grey: the soft edges between other colours pass through it.
QRect groundBox(const QImage& gray, int page) {
    const int ground = 100 + 20 * page;
    const auto isGround = [&](int x, int y) { return std::abs(int(gray.constScanLine(y)[x]) - ground) <= 4; };
    int left = gray.width(), top = gray.height(), right = -1, bottom = -1;
    for (int y = 1; y + 1 < gray.height(); ++y) {
        for (int x = 1; x + 1 < gray.width(); ++x) {
            bool core = true;
            for (int dy = -1; dy <= 1 && core; ++dy)
                for (int dx = -1; dx <= 1 && core; ++dx)
                    core = isGround(x + dx, y + dy);
            if (!core)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1));
}

// Whether anything dark lies between a page's box and the edges of its grid cell, across its middle.
bool framed(const QImage& gray, const QRect& box, const QRect& cell) {
    const auto dark = [&](int x, int y) { return qGray(gray.pixel(x, y)) < 200; };
    const int midY = box.center().y(), midX = box.center().x();
    for (int x = cell.left() + 1; x < box.left() - 1; ++x)
        if (dark(x, midY))
            return true;
    for (int y = cell.top() + 1; y < box.top() - 1; ++y)
        if (dark(midX, y))
            return true;
    return false;
}

class TicketImposingTest : public testing::TestWithParam<ImposingCase> {};

TEST_P(TicketImposingTest, EachPageLandsWholeInItsCell) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const ImposingCase& c = GetParam();
    const QString document = FixturePath(QStringLiteral("grounds.pdf"));
    const QString queue =
        c.imposing.booklet ? qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"))
                           : WidePrinterName();
    const QString folder =
        c.imposing.booklet ? QStringLiteral("received-duplex") : QStringLiteral("received-wide");
    Batch batch;
    batch.documents = {document};
    batch.destination = PrintDestination::Queue(queue);
    batch.ticket.quality = c.quality;
    batch.ticket.imposing = c.imposing;
    batch.ticket.pages = *ParsePageSelection(QString::fromUtf8(c.ranges));
    const qsizetype before = receivedBefore(folder, queue);
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
    ASSERT_EQ(outcomes[0].jobIds.size(), 1);
    const QStringList received = receivedFor(outcomes[0].jobIds, folder, before);
    ASSERT_EQ(received.size(), 1);
    const std::vector<InspectedPage> sides = InspectPdf(received[0], kProbeDpi);
    ASSERT_EQ(sides.size(), c.sides.size());

    // The printable area the sheet was laid out on, as the program asks for it.
    const Orientation turned = c.landscape ? Orientation::Landscape : Orientation::Portrait;
    const PrintableArea area = AskPrintTarget(batch.destination, turned).area;
    const std::vector<InspectedPage> originals = InspectPdf(document, kProbeDpi);
    for (size_t s = 0; s < sides.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "side " << s + 1);
        // The print system may turn a landscape page onto the paper: it is looked at as we laid it out.
        const InspectedPage& side = sides[s];
        EXPECT_EQ(side.mediaBox.width() > side.mediaBox.height(), c.landscape);
        const QImage drawn = side.rendered.transformed(QTransform().rotate(-side.rotate));
        const std::vector<int>& cells = c.sides[s];
        if (std::all_of(cells.begin(), cells.end(), [](int page) { return page == 0; })) {
            EXPECT_TRUE(InkBox(drawn).isEmpty()) << "a blank side has ink";
            continue;
        }
        // The grid: more columns than rows on a landscape sheet.
        int columns = 1, rows = int(cells.size());
        for (int f = 1; f * f <= int(cells.size()); ++f)
            if (cells.size() % size_t(f) == 0)
                rows = f;
        columns = int(cells.size()) / rows;
        if (!c.landscape)
            std::swap(columns, rows);
        const QImage gray = drawn.convertToFormat(QImage::Format_Grayscale8);
        const double px = kProbeDpi / 72.0;
        const double cellW = area.printable.width() / columns, cellH = area.printable.height() / rows;
        for (size_t i = 0; i < cells.size(); ++i) {
            const int column =
                c.imposing.order == CellOrder::AcrossThenDown ? int(i) % columns : int(i) / rows;
            const int row = c.imposing.order == CellOrder::AcrossThenDown ? int(i) / columns : int(i) % rows;
            const QRectF cell(area.printable.left() + column * cellW, area.printable.top() + row * cellH,
                              cellW, cellH);
            if (cells[i] == 0)
                continue;
            SCOPED_TRACE(testing::Message() << "cell " << i + 1 << ", page " << cells[i]);
            const QRect box = groundBox(gray, cells[i]);
            ASSERT_FALSE(box.isEmpty()) << "the page is not on the side";
            const QSizeF page = originals[size_t(cells[i] - 1)].shown;
            // Undistorted, centred in its cell, and as large as the cell allows less its gap.
            EXPECT_NEAR(double(box.width()) / box.height(), page.width() / page.height(), 0.04);
            EXPECT_NEAR(box.center().x() / px, cell.center().x(), 4);
            EXPECT_NEAR(box.center().y() / px, cell.center().y(), 4);
            const double scale = std::min(cellW / page.width(), cellH / page.height());
            EXPECT_NEAR(box.width() / px, page.width() * scale, page.width() * scale * 0.05 + 2);
            EXPECT_EQ(framed(gray, box,
                             QRect(int(cell.left() * px), int(cell.top() * px), int(cell.width() * px),
                                   int(cell.height() * px))),
                      c.imposing.border);
            // The page there is the original page, whole.
            EXPECT_LT(DifferingShare(originals[size_t(cells[i] - 1)].rendered, drawn.copy(box)), 0.03);
        }
    }
    if (c.imposing.booklet) {
        // A booklet turns on the short edge, whatever the printer's default.
        const IppAnswer answer = ServerJobAttributes(outcomes[0].jobIds[0], "sides");
        ipp_attribute_t* sidesSent =
            answer ? ippFindAttribute(answer.get(), "sides", IPP_TAG_KEYWORD) : nullptr;
        ASSERT_TRUE(sidesSent);
        EXPECT_STREQ(ippGetString(sidesSent, 0, nullptr), "two-sided-short-edge");
    }
}

const ImposingCase kImposingCases[] = {
    {"TwoUpStandard", PrintQuality::Standard, {2}, "", {{1, 2}, {3, 4}, {5, 6}, {7, 0}}, true},
    {"FourUpFine", PrintQuality::Fine, {4}, "", {{1, 2, 3, 4}, {5, 6, 7, 0}}, false},
    {"SixUpStandard", PrintQuality::Standard, {6}, "", {{1, 2, 3, 4, 5, 6}, {7, 0, 0, 0, 0, 0}}, true},
    {"SixUpFine", PrintQuality::Fine, {6}, "", {{1, 2, 3, 4, 5, 6}, {7, 0, 0, 0, 0, 0}}, true},
    {"FourUpDownFirstFramedStandard",
     PrintQuality::Standard,
     {4, false, CellOrder::DownThenAcross, true},
     "",
     {{1, 2, 3, 4}, {5, 6, 7, 0}},
     false},
    {"FourUpDownFirstFramedFine",
     PrintQuality::Fine,
     {4, false, CellOrder::DownThenAcross, true},
     "",
     {{1, 2, 3, 4}, {5, 6, 7, 0}},
     false},
    // The pages chosen are imposed, in their order: landscape pages alone go two to an upright sheet.
    {"EvenReversedTwoUpFine", PrintQuality::Fine, {2}, "even,reverse", {{6, 4}, {2, 0}}, false},
    {"OddFourUpStandard", PrintQuality::Standard, {4}, "odd", {{1, 3, 5, 7}}, false},
    // Seven pages and a blank make two sheets: folded, they read 1 to 7 and a blank last page.
    {"BookletStandard", PrintQuality::Standard, {1, true}, "", {{0, 1}, {2, 7}, {6, 3}, {4, 5}}, true},
    {"BookletFine", PrintQuality::Fine, {1, true}, "", {{0, 1}, {2, 7}, {6, 3}, {4, 5}}, true},
    {"BookletOfOnePageFine", PrintQuality::Fine, {1, true}, "3", {{0, 3}, {0, 0}}, true},
};

INSTANTIATE_TEST_SUITE_P(Grounds, TicketImposingTest, testing::ValuesIn(kImposingCases),
                         [](const testing::TestParamInfo<ImposingCase>& row) {
                             return std::string(row.param.name);
                         });

// A booklet needs a printer that prints both sides, or two-sided printing by hand; pages a side are one of
// the choices.
TEST(TicketImposingRefusalTest, BookletNeedsDuplexAndNumberUpIsAChoice) {
    PrinterOptions oneSided;
    oneSided.sides = {Sides::OneSided};
    PrinterOptions twoSided = oneSided;
    twoSided.sides << Sides::TwoSidedLongEdge << Sides::TwoSidedShortEdge;
    PrintTicket booklet;
    booklet.imposing.booklet = true;
    EXPECT_EQ(FindTicketProblem(booklet, oneSided)->choice, TicketProblem::Choice::Booklet);
    EXPECT_FALSE(FindTicketProblem(booklet, twoSided));
    PrintTicket byHand = booklet;
    byHand.manualDuplex = ManualDuplex::WholeBatch;
    EXPECT_FALSE(FindTicketProblem(byHand, oneSided));
    EXPECT_EQ(
        TicketRefusal(booklet, oneSided, QStringLiteral("Office")),
        QStringLiteral("\"Office\" cannot print --booklet: it needs two-sided-short-edge printing, and the "
                       "printer does not print both sides"));
    EXPECT_EQ(booklet.jobOptions().sides, Sides::TwoSidedShortEdge);
    PrintTicket five;
    five.imposing.numberUp = 5;
    EXPECT_EQ(FindTicketProblem(five, twoSided)->choice, TicketProblem::Choice::NumberUp);
}

} // namespace
