/*
 * Shares a fixed number of bytes among threads that draw pages, making a request that does not fit
 * wait its turn. Bytes are taken by reserve, may be raised by grow, and come back through release,
 * which calls giveBack. One mutex guards the counters, the waiting tickets and the holders'
 * places, and one condition variable wakes all waiters to test their own conditions again.
 */
#include "engine/common/page_memory_budget.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxBudget = std::size_t{512} << 20;
// The stop request has no signal of its own: a waiting page looks at it this often.
constexpr std::chrono::milliseconds kStopPoll{20};

} // namespace

PageMemoryReservation::PageMemoryReservation(PageMemoryReservation&& other) noexcept
    : m_budget(other.m_budget), m_bytes(other.m_bytes), m_place(other.m_place) {
    // Without a budget the moved-from object gives nothing back when destroyed, so the bytes are
    // returned only once.
    other.m_budget = nullptr;
    other.m_bytes = 0;
}

PageMemoryReservation& PageMemoryReservation::operator=(PageMemoryReservation&& other) noexcept {
    if (this != &other) {
        release();
        m_budget = other.m_budget;
        m_bytes = other.m_bytes;
        m_place = other.m_place;
        other.m_budget = nullptr;
        other.m_bytes = 0;
    }
    return *this;
}

void PageMemoryReservation::release() noexcept {
    if (m_budget)
        m_budget->giveBack(m_bytes, m_place);
    m_budget = nullptr;
    m_bytes = 0;
}

template <typename Done>
BudgetWait PageMemoryBudget::waitUntil(std::unique_lock<std::mutex>& lock, const Done& done,
                                       const StopRequest* stop, std::chrono::milliseconds patience) {
    std::uint64_t givenBack = m_givenBack;
    auto giveUpAt = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the stop and the deadline, so a request that already fits is
    // granted even with a stop pending.
    while (!done()) {
        if (StopRequested(stop))
            return BudgetWait::Stopped;
        const auto now = std::chrono::steady_clock::now();
        // A release since the last look restarts the patience: with 1000 ms, one noticed at 900 ms
        // moves the deadline to 1900 ms.
        if (m_givenBack != givenBack) {
            givenBack = m_givenBack;
            giveUpAt = now + patience;
        } else if (now >= giveUpAt) {
            return BudgetWait::TimedOut;
        }
        m_changed.wait_until(lock, std::min(giveUpAt, now + kStopPoll));
    }
    return BudgetWait::Granted;
}

BudgetWait PageMemoryBudget::reserve(std::size_t bytes, QueuePlace place, PageMemoryReservation& reservation,
                                     const StopRequest* stop, std::chrono::milliseconds patience) {
    // Must come before the lock: release ends in giveBack, which takes the same non-recursive
    // mutex.
    reservation.release();
    std::unique_lock lock(m_mutex);
    const Ticket ticket{place.document, place.page, m_arrivals++};
    m_waiting.insert(ticket);
    const BudgetWait outcome = waitUntil(
        lock, [&] { return *m_waiting.begin() == ticket && fits(bytes); }, stop, patience);
    // Erased whatever the outcome, since a ticket left at the front would block all those behind
    // it.
    m_waiting.erase(ticket);
    if (outcome == BudgetWait::Granted) {
        m_held += bytes;
        m_highWater = std::max(m_highWater, m_held);
        reservation.m_budget = this;
        reservation.m_bytes = bytes;
        reservation.m_place = {place.document, place.page};
        m_holders.insert(reservation.m_place);
    }
    // The next in line may fit now, or was only waiting behind this place.
    m_changed.notify_all();
    return outcome;
}

BudgetWait PageMemoryBudget::grow(PageMemoryReservation& reservation, std::size_t bytes,
                                  const StopRequest* stop, std::chrono::milliseconds patience) {
    if (reservation.m_budget != this)
        return BudgetWait::Refused;
    std::unique_lock lock(m_mutex);
    const std::size_t held = reservation.m_bytes;
    if (bytes <= held)
        return BudgetWait::Granted;
    // With a budget of 100, 80 held and 30 of that this page's, growing to 60 would make 110 and
    // does not fit; once another page returns 20, it makes 90 and does.
    BudgetWait outcome = BudgetWait::Granted;
    // While the earliest page waits to grow, what is given back is its own.
    if (m_growing || !fitsGrown(held, bytes)) {
        // A later page waiting here could wait on the earliest one, which may be waiting to grow too.
        if (m_growing || *m_holders.begin() != reservation.m_place)
            return BudgetWait::Refused;
        m_growing = true;
        outcome = waitUntil(
            lock, [&] { return fitsGrown(held, bytes); }, stop, patience);
        // Cleared after a stop or a timeout too: fits() is false while it is set, so no reserve
        // could be granted.
        m_growing = false;
        m_changed.notify_all();
    }
    if (outcome == BudgetWait::Granted) {
        m_held += bytes - held;
        m_highWater = std::max(m_highWater, m_held);
        reservation.m_bytes = bytes;
    }
    return outcome;
}

void PageMemoryBudget::giveBack(std::size_t bytes, std::pair<int, int> place) noexcept {
    const std::lock_guard lock(m_mutex);
    m_held -= bytes;
    // Erasing by iterator removes one entry; erasing by value would drop every holder with an
    // equal place.
    if (const auto holder = m_holders.find(place); holder != m_holders.end())
        m_holders.erase(holder);
    ++m_givenBack;
    m_changed.notify_all();
}

std::size_t PageMemoryBudget::held() const {
    const std::lock_guard lock(m_mutex);
    return m_held;
}

std::size_t PageMemoryBudget::highWater() const {
    const std::lock_guard lock(m_mutex);
    return m_highWater;
}

std::size_t DefaultPageMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMaxBudget;
    // With 1 GiB of memory this gives 256 MiB; from 2 GiB up the cap applies.
    return std::min(kMaxBudget, static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 4);
}
