#include "engine/common/render_cores.h"
#include "engine/render_client/page_rasteriser.h"
#include "tests/support/test_paths.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using namespace std::chrono_literals;

// A core asked for on a thread of its own, so the test can watch it wait.
struct CoreWaiter {
    std::future<bool> granted;
    CoreWaiter(RenderCores& cores, int document, const StopRequest* stop = nullptr,
               std::function<bool()> giveUp = {}) {
        granted = std::async(std::launch::async, [&cores, document, stop, giveUp] {
            return cores.acquire(document, stop, giveUp);
        });
    }
    bool waiting() { return granted.wait_for(100ms) == std::future_status::timeout; }
    bool result() {
        if (granted.wait_for(10s) != std::future_status::ready)
            ADD_FAILURE() << "the wait never ended";
        return granted.get();
    }
};

} // namespace

// A core given back goes to the earliest document waiting, whenever it came; a waiter that gives up, or
// is stopped, leaves the line without a core.
TEST(RenderCoresTest, EarlierDocumentsGetCoresFirstAndWaitersMayLeave) {
    RenderCores cores(2);
    ASSERT_TRUE(cores.acquire(0, nullptr));
    ASSERT_TRUE(cores.acquire(0, nullptr));
    CoreWaiter later(cores, 3);
    EXPECT_TRUE(later.waiting());
    CoreWaiter earlier(cores, 1);
    EXPECT_TRUE(earlier.waiting());
    cores.release();
    EXPECT_TRUE(earlier.result());
    EXPECT_TRUE(later.waiting());

    std::atomic<bool> pagesLeft = true;
    CoreWaiter helper(cores, 0, nullptr, [&] { return !pagesLeft; });
    StopRequest stop;
    CoreWaiter stopped(cores, 2, &stop);
    EXPECT_TRUE(helper.waiting());
    pagesLeft = false;
    EXPECT_FALSE(helper.result());
    stop.request();
    EXPECT_FALSE(stopped.result());
    cores.release();
    EXPECT_TRUE(later.result());
    EXPECT_EQ(cores.highWater(), 2);
}

namespace {

struct SharingCase {
    const char* name;
    const char* document;
    RenderMode mode;
    int pages;
    int processesAtOnce; // the cores the document held at most, of three
};

void PrintTo(const SharingCase& row, std::ostream* out) {
    *out << row.name;
}

class PageSharing : public testing::TestWithParam<SharingCase> {};

} // namespace

// A document's pages are drawn by as many render processes as the batch has cores for it, never more than
// it has pages; one thread keeps to one.
TEST_P(PageSharing, PagesAreSharedAmongTheCoresUpToOneAPage) {
    const SharingCase& row = GetParam();
    QTemporaryDir folder;
    RenderCores cores(3);
    RenderLimits limits;
    limits.cores = &cores;
    QStringList pages;
    const RenderOutcome outcome =
        RenderDocumentPagesWith(FixturePath(QString::fromLatin1(row.document)), folder.path(), pages,
                                Orientation::Portrait, {}, row.mode, limits);
    EXPECT_EQ(outcome.failure, RenderFailure::None) << outcome.reason.toStdString();
    EXPECT_EQ(pages.size(), row.pages);
    if (row.processesAtOnce == 3)
        EXPECT_EQ(cores.highWater(), 3);
    else
        EXPECT_LE(cores.highWater(), row.processesAtOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PageSharing,
    testing::Values(SharingCase{"TwelvePagesOnEveryCore", "twelve-pages.pdf", RenderMode::AllCores, 12, 3},
                    SharingCase{"TwoPagesOnTwoCores", "two-pages.pdf", RenderMode::AllCores, 2, 2},
                    SharingCase{"OneThreadOnOneCore", "twelve-pages.pdf", RenderMode::OneThread, 12, 1}),
    [](const testing::TestParamInfo<SharingCase>& row) { return row.param.name; });
