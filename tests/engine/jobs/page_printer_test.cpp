#include "engine/jobs/page_printer.h"
#include "platform/spooler.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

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

    static PrintDestination printer() { return PrintDestination::Queue(TestPrinterName()); }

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
    const PagePrintOutcome outcome = PrintPageImages(sheets(false, 2), printer(), 3, Orientation::Portrait);
    EXPECT_EQ(outcome.copiesAccepted, 3);
    EXPECT_EQ(outcome.failure, OutcomeKind::Printed) << outcome.detail.toStdString();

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
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(landscape ? "landscape" : "portrait");
            const PagePrintOutcome outcome =
                PrintPageImages(sheets(landscape, 1), printer(), 1,
                                landscape ? Orientation::Landscape : Orientation::Portrait);
            ASSERT_EQ(outcome.copiesAccepted, 1) << outcome.detail.toStdString();
            ++jobs;
            const QStringList received = receivedSince(jobs);
            ASSERT_EQ(received.size(), jobs);
            const std::vector<InspectedPage> pages = InspectPdf(received.last(), 72);
            ASSERT_EQ(pages.size(), 1u);
            const PrintableArea area = Spooler().a4PrintableArea(
                printer(), landscape ? Orientation::Landscape : Orientation::Portrait);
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
        }();
    }
}

TEST_F(PagePrinterTest, NothingToPrintMakesNoJob) {
    const QStringList pages = sheets(false, 1);
    struct Case {
        const char* what;
        QStringList images;
        PrintDestination printer;
        int copies;
        OutcomeKind failure;
    };
    const std::vector<Case> cases = {
        {"no pages", {}, printer(), 2, OutcomeKind::Printed},
        {"no copies", pages, printer(), 0, OutcomeKind::Printed},
        {"no readable page",
         {m_dir.filePath(QStringLiteral("gone.png"))},
         printer(),
         2,
         OutcomeKind::NoPrintablePage},
        {"unknown printer", pages, PrintDestination::Queue(QStringLiteral("NoSuchPrinter")), 2,
         OutcomeKind::PrinterRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PagePrintOutcome outcome =
            PrintPageImages(c.images, c.printer, c.copies, Orientation::Portrait);
        EXPECT_EQ(outcome.copiesAccepted, 0);
        EXPECT_EQ(outcome.failure, c.failure) << outcome.detail.toStdString();
    }
    EXPECT_TRUE(JobsAfter(m_lastJob).empty());
}

// The first refused copy stops the copies after it, and the outcome says which copy and why.
TEST_F(PagePrinterTest, PrinterRejectingJobsStopsAtTheFirstCopy) {
    const QStringList pages = sheets(false, 1);
    PagePrintOutcome outcome;
    {
        PrinterRejectingJobs rejecting;
        outcome = PrintPageImages(pages, printer(), 3, Orientation::Portrait);
    }
    EXPECT_EQ(outcome.copiesAccepted, 0);
    EXPECT_EQ(outcome.failure, OutcomeKind::PrinterRefused);
    EXPECT_EQ(outcome.failedCopy, 1);
    EXPECT_TRUE(outcome.detail.contains(QStringLiteral("not accepting"))) << outcome.detail.toStdString();
    EXPECT_TRUE(JobsAfter(m_lastJob).empty());
}

TEST_F(PagePrinterTest, UnreadablePagesAreReportedAndTheRestPrints) {
    QStringList pages = sheets(false, 3);
    pages[1] = m_dir.filePath(QStringLiteral("deleted.png"));
    const PagePrintOutcome outcome = PrintPageImages(pages, printer(), 2, Orientation::Portrait);
    EXPECT_EQ(outcome.copiesAccepted, 2);
    EXPECT_EQ(outcome.missingPages, QList<int>{1});
    EXPECT_EQ(outcome.failure, OutcomeKind::PageFailed);
    EXPECT_TRUE(outcome.detail.contains(QStringLiteral("第 2 张"))) << outcome.detail.toStdString();
    const QStringList received = receivedSince(2);
    ASSERT_EQ(received.size(), 2);
    for (const QString& document : received)
        EXPECT_EQ(InspectPdf(document, 0).size(), 2u);
}

// Over one connection copies go one at a time: the first one not accepted ends the document, so a refused
// second copy leaves the third untried; a stop before a copy sends nothing more.
TEST(SendCopies, FirstCopyNotAcceptedOrAStopEndsTheDocument) {
    struct Case {
        const char* what;
        int refuseCopy;    // 0: none
        int stopAfterCopy; // 0: never
        int sent;
        int accepted;
        OutcomeKind failure;
        int failedCopy;
    };
    const Case cases[] = {
        {"all accepted", 0, 0, 3, 3, OutcomeKind::Printed, 0},
        {"second refused", 2, 0, 2, 1, OutcomeKind::PrinterRefused, 2},
        {"stopped after the first", 0, 1, 1, 1, OutcomeKind::Stopped, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StopRequest stop;
        int sent = 0;
        const PagePrintOutcome outcome = SendCopies(3, &stop, [&](int copy) {
            ++sent;
            SpoolResult result;
            if (copy == c.refuseCopy) {
                result.failure = SpoolFailure::Refused;
                result.message = QStringLiteral("client-error-not-possible");
            } else {
                result.accepted = true;
            }
            if (copy == c.stopAfterCopy)
                stop.request();
            return result;
        });
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(outcome.copiesAccepted, c.accepted);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.failedCopy, c.failedCopy);
    }
}

// Over several connections copies go side by side, never more at once than asked. Once a copy is refused
// or withdrawn no further copy starts; the copies already under way finish and count.
TEST(SendCopies, SideBySideNoCopyStartsAfterTheFirstFailure) {
    struct Case {
        const char* what;
        SpoolFailure failure;
        OutcomeKind kind;
    };
    for (const Case& c : {Case{"refused", SpoolFailure::Refused, OutcomeKind::PrinterRefused},
                          Case{"stopped", SpoolFailure::Stopped, OutcomeKind::Stopped}}) {
        SCOPED_TRACE(c.what);
        StopRequest stop;
        std::mutex mutex;
        std::condition_variable changed;
        std::set<int> started;
        int inFlight = 0;
        int most = 0;
        int accepted = 0;
        bool failed = false;
        int startedAfterFailure = 0;
        const PagePrintOutcome outcome = SendCopies(
            10, &stop,
            [&](int copy) {
                std::unique_lock lock(mutex);
                started.insert(copy);
                startedAfterFailure += failed ? 1 : 0;
                most = std::max(most, ++inFlight);
                changed.notify_all();
                // Copies 2 to 4 all get in only when they go side by side.
                if (copy > 1)
                    changed.wait_for(lock, std::chrono::seconds(10), [&] {
                        return started.count(2) && started.count(3) && started.count(4);
                    });
                SpoolResult result;
                if (copy == 4) {
                    failed = true;
                    changed.notify_all();
                    result.failure = c.failure;
                    if (c.failure == SpoolFailure::Stopped)
                        stop.request();
                } else {
                    // Copies under way end after the failure (and after its copy has been taken into
                    // account, a moment later): their threads then look for a next copy.
                    if (copy == 2 || copy == 3) {
                        changed.wait_for(lock, std::chrono::seconds(10), [&] { return failed; });
                        lock.unlock();
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        lock.lock();
                    }
                    result.accepted = true;
                    ++accepted;
                }
                --inFlight;
                return result;
            },
            3);
        EXPECT_EQ(startedAfterFailure, 0);
        EXPECT_EQ(started, (std::set<int>{1, 2, 3, 4}));
        EXPECT_EQ(most, 3);
        EXPECT_EQ(outcome.copiesAccepted, accepted);
        EXPECT_EQ(outcome.copiesAccepted, 3);
        EXPECT_EQ(outcome.failure, c.kind);
        EXPECT_EQ(outcome.failedCopy, 4);
    }
}
