#include "engine/common/page_memory_budget.h"
#include "engine/render_client/page_rasteriser.h"
#include "tests/support/test_paths.h"

#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>

void PrintTo(BudgetWait wait, std::ostream* out) {
    *out << (wait == BudgetWait::Granted   ? "Granted"
             : wait == BudgetWait::Stopped ? "Stopped"
             : wait == BudgetWait::Refused ? "Refused"
                                           : "TimedOut");
}

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPatience = 60s;

// A reservation made on a thread of its own, so the test can watch it wait.
struct Waiter {
    PageMemoryReservation reservation;
    std::future<BudgetWait> outcome;

    Waiter(PageMemoryBudget& budget, std::size_t bytes, QueuePlace place, const StopRequest* stop = nullptr,
           std::chrono::milliseconds patience = kPatience) {
        outcome = std::async(std::launch::async, [&budget, bytes, place, stop, patience, this] {
            return budget.reserve(bytes, place, reservation, stop, patience);
        });
    }
    // Still waiting after a while: a grant would come within microseconds.
    bool waiting() { return outcome.wait_for(100ms) == std::future_status::timeout; }
    BudgetWait result() {
        if (outcome.wait_for(10s) != std::future_status::ready)
            ADD_FAILURE() << "the reservation never ended";
        return outcome.get();
    }
};

BudgetWait reserveNow(PageMemoryBudget& budget, std::size_t bytes, PageMemoryReservation& into,
                      QueuePlace place = {}) {
    return budget.reserve(bytes, place, into, nullptr, kPatience);
}

} // namespace

TEST(PageMemoryBudgetTest, PagesHoldWhatFitsAndTheRestWaitsUntilItIsGivenBack) {
    PageMemoryBudget budget(100);
    PageMemoryReservation a, b;
    ASSERT_EQ(reserveNow(budget, 60, a), BudgetWait::Granted);
    ASSERT_EQ(reserveNow(budget, 40, b, {0, 1}), BudgetWait::Granted);
    EXPECT_EQ(budget.held(), 100u);

    Waiter c(budget, 30, {0, 2});
    EXPECT_TRUE(c.waiting());
    b.release();
    EXPECT_EQ(c.result(), BudgetWait::Granted);
    EXPECT_EQ(c.reservation.bytes(), 30u);
    EXPECT_EQ(budget.held(), 90u);

    // Moving a reservation does not give it back twice; destroying it gives it back once.
    {
        PageMemoryReservation moved = std::move(a);
        EXPECT_EQ(budget.held(), 90u);
    }
    EXPECT_EQ(budget.held(), 30u);
    c.reservation.release();
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.highWater(), 100u);
}

// A page that takes more than its estimate grows its share: at once when it fits; otherwise the earliest
// page holding memory waits for it, ahead of pages not yet begun, and every later page is refused at once
// (it could be what the earliest waits for), so no two pages wait on each other.
TEST(PageMemoryBudgetTest, OnlyTheEarliestPageWaitsToGrowAndLaterOnesAreRefused) {
    PageMemoryBudget budget(100);
    PageMemoryReservation early, late;
    ASSERT_EQ(reserveNow(budget, 30, early, {0, 0}), BudgetWait::Granted);
    ASSERT_EQ(reserveNow(budget, 30, late, {1, 0}), BudgetWait::Granted);
    EXPECT_EQ(budget.grow(late, 50, nullptr, kPatience), BudgetWait::Granted); // fits beside the other
    EXPECT_EQ(budget.held(), 80u);
    EXPECT_EQ(budget.grow(late, 90, nullptr, kPatience), BudgetWait::Refused);
    EXPECT_EQ(late.bytes(), 50u);

    auto grown = std::async(std::launch::async, [&] { return budget.grow(early, 70, nullptr, kPatience); });
    EXPECT_EQ(grown.wait_for(100ms), std::future_status::timeout);
    // Pages not yet begun wait behind the growth, though they would fit now.
    Waiter next(budget, 10, {0, 1});
    EXPECT_TRUE(next.waiting());
    EXPECT_EQ(budget.grow(late, 60, nullptr, kPatience), BudgetWait::Refused);
    late.release();
    ASSERT_EQ(grown.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(grown.get(), BudgetWait::Granted);
    EXPECT_EQ(early.bytes(), 70u);
    EXPECT_EQ(next.result(), BudgetWait::Granted);
    EXPECT_EQ(budget.held(), 80u);

    // Alone, the earliest page grows past the whole budget, as a page larger than it is drawn alone.
    next.reservation.release();
    EXPECT_EQ(budget.grow(early, 150, nullptr, kPatience), BudgetWait::Granted);
    early.release();
    EXPECT_EQ(budget.held(), 0u);
}

TEST(PageMemoryBudgetTest, RequestLargerThanTheBudgetWaitsForAnEmptyBudgetAndThenHoldsItAlone) {
    PageMemoryBudget budget(100);
    PageMemoryReservation small;
    ASSERT_EQ(reserveNow(budget, 10, small), BudgetWait::Granted);

    Waiter huge(budget, 250, {0, 1});
    EXPECT_TRUE(huge.waiting());
    small.release();
    ASSERT_EQ(huge.result(), BudgetWait::Granted);
    EXPECT_EQ(budget.highWater(), 250u);

    Waiter next(budget, 1, {0, 2});
    EXPECT_TRUE(next.waiting());
    huge.reservation.release();
    EXPECT_EQ(next.result(), BudgetWait::Granted);

    PageMemoryBudget empty(100);
    PageMemoryReservation alone;
    EXPECT_EQ(reserveNow(empty, 1000, alone), BudgetWait::Granted);
}

// The document printed next comes first: its later page goes before a waiting page of the document after
// it, and that page keeps its turn against any page still later.
TEST(PageMemoryBudgetTest, EarlierPlacesInTheQueueAreServedFirst) {
    PageMemoryBudget budget(100);
    PageMemoryReservation holder;
    ASSERT_EQ(reserveNow(budget, 70, holder, {0, 0}), BudgetWait::Granted);
    Waiter laterDocument(budget, 60, {1, 0});
    EXPECT_TRUE(laterDocument.waiting());
    Waiter earlierDocument(budget, 60, {0, 1});
    EXPECT_TRUE(earlierDocument.waiting());
    Waiter smallButLast(budget, 10, {2, 0}); // would fit beside the holder, but its turn has not come
    EXPECT_TRUE(smallButLast.waiting());

    holder.release();
    EXPECT_EQ(earlierDocument.result(), BudgetWait::Granted);
    EXPECT_TRUE(laterDocument.waiting());
    EXPECT_TRUE(smallButLast.waiting());
    earlierDocument.reservation.release();
    EXPECT_EQ(laterDocument.result(), BudgetWait::Granted);
    EXPECT_EQ(smallButLast.result(), BudgetWait::Granted);
    EXPECT_EQ(budget.highWater(), 70u);
}

TEST(PageMemoryBudgetTest, WaitingYieldsToAStop) {
    PageMemoryBudget budget(100);
    PageMemoryReservation holder;
    ASSERT_EQ(reserveNow(budget, 100, holder), BudgetWait::Granted);
    StopRequest stop;
    Waiter waiter(budget, 50, {0, 1}, &stop);
    EXPECT_TRUE(waiter.waiting());
    stop.request();
    EXPECT_EQ(waiter.result(), BudgetWait::Stopped);
    EXPECT_EQ(waiter.reservation.bytes(), 0u);
    EXPECT_EQ(budget.held(), 100u);
    // Its place is gone: it does not hold up the next in line.
    holder.release();
    PageMemoryReservation next;
    EXPECT_EQ(reserveNow(budget, 100, next, {0, 2}), BudgetWait::Granted);
}

// The wait gives up only when no memory has come back for its whole patience: pages that keep finishing
// elsewhere keep it waiting.
TEST(PageMemoryBudgetTest, WaitGivesUpOnlyWhenNothingIsGivenBackForItsPatience) {
    PageMemoryBudget budget(100);
    PageMemoryReservation holder;
    ASSERT_EQ(reserveNow(budget, 60, holder), BudgetWait::Granted);
    const auto start = std::chrono::steady_clock::now();
    Waiter waiter(budget, 50, {1, 0}, nullptr, 1s);
    // Small pages of an earlier document come and go for well past the waiter's patience.
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        PageMemoryReservation passing;
        ASSERT_EQ(reserveNow(budget, 20, passing, {0, 1}), BudgetWait::Granted);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(waiter.waiting());
    EXPECT_EQ(waiter.result(), BudgetWait::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3500ms);
    EXPECT_EQ(budget.held(), 60u);
}

TEST(PageMemoryBudgetTest, DefaultBudgetIsAtMost512MiB) {
    EXPECT_GT(DefaultPageMemoryBudget(), 0u);
    EXPECT_LE(DefaultPageMemoryBudget(), std::size_t{512} << 20);
}

namespace {

struct WaitEnd {
    const char* name;
    bool stop;
    RenderFailure failure;
};

class PageWaitingForItsShare : public testing::TestWithParam<WaitEnd> {};

} // namespace

// A page waiting for memory that another batch page holds is still reached by a stop, and by its time
// bound once nothing comes back: the document ends as it would mid-page.
TEST_P(PageWaitingForItsShare, EndsOnAStopOrPastItsBound) {
    const WaitEnd& row = GetParam();
    PageMemoryBudget budget(1);
    PageMemoryReservation otherPage;
    ASSERT_EQ(reserveNow(budget, 1, otherPage), BudgetWait::Granted);
    StopRequest stop;
    RenderLimits limits;
    limits.memory = &budget;
    limits.stop = &stop;
    limits.pageTimeout = 200ms;
    QTemporaryDir scratch;
    QStringList pages;
    auto rendering = std::async(std::launch::async, [&] {
        return RenderDocumentPages(FixturePath(QStringLiteral("two-pages.pdf")), scratch.path(), pages,
                                   Orientation::Portrait, {}, limits);
    });
    if (row.stop) {
        std::this_thread::sleep_for(100ms);
        stop.request();
    }
    ASSERT_EQ(rendering.wait_for(10s), std::future_status::ready);
    const RenderOutcome outcome = rendering.get();
    EXPECT_EQ(outcome.failure, row.failure) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.pagesRendered, 0);
    EXPECT_EQ(budget.held(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PageMemoryBudgetTest, PageWaitingForItsShare,
                         testing::Values(WaitEnd{"Stop", true, RenderFailure::Stopped},
                                         WaitEnd{"TimeBound", false, RenderFailure::PageTimedOut}),
                         [](const testing::TestParamInfo<WaitEnd>& row) {
                             return std::string(row.param.name);
                         });
