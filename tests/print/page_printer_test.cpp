#include "engine/page_printer.h"
#include "pdf_probe.h"
#include "platform/spooler.h"
#include "print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PagePrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrintServerAvailable())
            GTEST_SKIP() << "no private print server";
        ASSERT_TRUE(m_dir.isValid());
        m_lastJob = LastJobId();
        m_received = ReceivedDocuments().size();
    }

    QStringList sheets(bool landscape, int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << WriteSheet(m_dir.path(), QStringLiteral("%1.png").arg(i), landscape, i + 1);
        return paths;
    }
    // The documents the printer received since the test began; waits for `jobs` jobs to finish first.
    QStringList receivedSince(int jobs) {
        EXPECT_TRUE(WaitForJobs(m_lastJob, jobs));
        return ReceivedDocuments().mid(m_received);
    }

    QTemporaryDir m_dir;
    int m_lastJob = 0;
    qsizetype m_received = 0;
};

} // namespace

QImage unrotated(const InspectedPage& page) {
    return page.rendered.transformed(QTransform().rotate(-page.rotate));
}

// Copies are jobs of their own, never a copy count asked of the printer: three jobs "Print Window" one
// after another, each with both pages in order. (The virtual printer delivers face up, so the print
// system reverses the pages it passes on; the order is checked on what we sent.)
TEST_F(PagePrinterTest, EachCopyIsOneJobWithEveryPageInOrder) {
    const PagePrintOutcome outcome = PrintPageImages(sheets(false, 2), TestPrinterName(), 3, 0);
    EXPECT_EQ(outcome.copiesAccepted, 3);
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();

    const QStringList received = receivedSince(3);
    const std::vector<ServerJob> jobs = JobsAfter(m_lastJob);
    ASSERT_EQ(jobs.size(), 3u);
    for (const ServerJob& job : jobs)
        EXPECT_EQ(job.title, QStringLiteral("Print Window"));
    for (const ServerJob& job : jobs) {
        const std::vector<InspectedPage> pages = InspectPdf(SentDocument(job.id), 36);
        ASSERT_EQ(pages.size(), 2u) << job.id;
        for (int i = 0; i < 2; ++i) {
            const QImage& shown = pages[size_t(i)].rendered;
            EXPECT_NEAR(QColor(shown.pixel(InkBox(shown).center())).hue(), PageColour(i + 1).hue(), 3);
        }
    }
    ASSERT_EQ(received.size(), 3);
    for (const QString& document : received)
        EXPECT_EQ(InspectPdf(document, 0).size(), 2u) << document.toStdString();
}

// What reaches the printer is A4 in the chosen orientation, upright, the sheet filling the printable area.
// A landscape page may come with a /Rotate that turns it onto portrait-fed paper; it is checked as laid
// out on its own landscape media box.
TEST_F(PagePrinterTest, ReceivedPagesAreA4InTheOrientationUprightOverThePrintableArea) {
    int jobs = 0;
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        const PagePrintOutcome outcome =
            PrintPageImages(sheets(landscape, 1), TestPrinterName(), 1, landscape);
        ASSERT_EQ(outcome.copiesAccepted, 1) << outcome.error.toStdString();
        ++jobs;
        const QStringList received = receivedSince(jobs);
        ASSERT_EQ(received.size(), jobs);
        const std::vector<InspectedPage> pages = InspectPdf(received.last(), 72);
        ASSERT_EQ(pages.size(), 1u);
        const PrintableArea area = Spooler().a4PrintableArea(TestPrinterName(), landscape);
        EXPECT_NEAR(pages[0].mediaBox.width(), area.paper.width(), 1.0);
        EXPECT_NEAR(pages[0].mediaBox.height(), area.paper.height(), 1.0);
        const QImage shown = unrotated(pages[0]);
        const QRect ink = InkBox(shown);
        EXPECT_NEAR(ink.left(), area.printable.left(), 1.5);
        EXPECT_NEAR(ink.top(), area.printable.top(), 1.5);
        EXPECT_NEAR(ink.right() + 1, area.printable.right(), 1.5);
        EXPECT_NEAR(ink.bottom() + 1, area.printable.bottom(), 1.5);
        EXPECT_EQ(QColor(shown.pixel(ink.left() + 3, ink.top() + 3)), QColor(Qt::red));
        EXPECT_EQ(QColor(shown.pixel(ink.right() - 3, ink.bottom() - 3)), QColor(Qt::blue));
    }
}

TEST_F(PagePrinterTest, NothingToPrintMakesNoJob) {
    const QStringList pages = sheets(false, 1);
    struct Case {
        const char* what;
        QStringList images;
        QString printer;
        int copies;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"no pages", {}, TestPrinterName(), 2, false},
        {"no copies", pages, TestPrinterName(), 0, false},
        {"no readable page", {m_dir.filePath(QStringLiteral("gone.png"))}, TestPrinterName(), 2, true},
        {"unknown printer", pages, QStringLiteral("NoSuchPrinter"), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PagePrintOutcome outcome = PrintPageImages(c.images, c.printer, c.copies, 0);
        EXPECT_EQ(outcome.copiesAccepted, 0);
        EXPECT_EQ(!outcome.error.isEmpty(), c.failed) << outcome.error.toStdString();
    }
    EXPECT_TRUE(JobsAfter(m_lastJob).empty());
}

// The first refused copy stops the copies after it, and the outcome says which copy and why.
TEST_F(PagePrinterTest, PrinterRejectingJobsStopsAtTheFirstCopy) {
    const QStringList pages = sheets(false, 1);
    PagePrintOutcome outcome;
    {
        PrinterRejectingJobs rejecting;
        outcome = PrintPageImages(pages, TestPrinterName(), 3, 0);
    }
    EXPECT_EQ(outcome.copiesAccepted, 0);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("第 1 份"))) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("not accepting"))) << outcome.error.toStdString();
    EXPECT_TRUE(JobsAfter(m_lastJob).empty());
}

TEST_F(PagePrinterTest, UnreadablePagesAreReportedAndTheRestPrints) {
    QStringList pages = sheets(false, 3);
    pages[1] = m_dir.filePath(QStringLiteral("deleted.png"));
    const PagePrintOutcome outcome = PrintPageImages(pages, TestPrinterName(), 2, 0);
    EXPECT_EQ(outcome.copiesAccepted, 2);
    EXPECT_EQ(outcome.missingPages, QList<int>{1});
    EXPECT_FALSE(outcome.error.isEmpty());
    const QStringList received = receivedSince(2);
    ASSERT_EQ(received.size(), 2);
    for (const QString& document : received)
        EXPECT_EQ(InspectPdf(document, 0).size(), 2u);
}
