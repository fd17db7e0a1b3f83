#include "engine/common/page_memory_budget.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxBudget = std::size_t{512} << 20;
// The stop request has no signal of its own: a waiting page looks at it this often.
constexpr std::chrono::milliseconds kStopPoll{20};

} // namespace

PageMemoryReservation::PageMemoryReservation(PageMemoryReservation&& other) noexcept
    : m_budget(other.m_budget), m_bytes(other.m_bytes) {
    other.m_budget = nullptr;
    other.m_bytes = 0;
}

PageMemoryReservation& PageMemoryReservation::operator=(PageMemoryReservation&& other) noexcept {
    if (this != &other) {
        release();
        m_budget = other.m_budget;
        m_bytes = other.m_bytes;
        other.m_budget = nullptr;
        other.m_bytes = 0;
    }
    return *this;
}

void PageMemoryReservation::release() noexcept {
    if (m_budget)
        m_budget->giveBack(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

BudgetWait PageMemoryBudget::reserve(std::size_t bytes, QueuePlace place, PageMemoryReservation& reservation,
                                     const StopRequest* stop, std::chrono::milliseconds patience) {
    reservation.release();
    std::unique_lock lock(m_mutex);
    const Ticket ticket{place.document, place.page, m_arrivals++};
    m_waiting.insert(ticket);
    std::uint64_t givenBack = m_givenBack;
    auto giveUpAt = std::chrono::steady_clock::now() + patience;
    BudgetWait outcome = BudgetWait::Granted;
    while (*m_waiting.begin() != ticket || !fits(bytes)) {
        if (StopRequested(stop)) {
            outcome = BudgetWait::Stopped;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_givenBack != givenBack) {
            givenBack = m_givenBack;
            giveUpAt = now + patience;
        } else if (now >= giveUpAt) {
            outcome = BudgetWait::TimedOut;
            break;
        }
        m_changed.wait_until(lock, std::min(giveUpAt, now + kStopPoll));
    }
    m_waiting.erase(ticket);
    if (outcome == BudgetWait::Granted) {
        m_held += bytes;
        m_highWater = std::max(m_highWater, m_held);
        reservation.m_budget = this;
        reservation.m_bytes = bytes;
    }
    // The next in line may fit now, or was only waiting behind this place.
    m_changed.notify_all();
    return outcome;
}

void PageMemoryBudget::giveBack(std::size_t bytes) noexcept {
    const std::lock_guard lock(m_mutex);
    m_held -= bytes;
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
    return std::min(kMaxBudget, static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) / 4);
}
