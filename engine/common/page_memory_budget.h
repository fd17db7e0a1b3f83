#pragma once
// The page memory a batch's rendering may hold at once. Each page reserves an estimate of what it will draw
// in before it is drawn (its raster and one transparency group, from its size), grows its share as it
// draws when it takes more (nested groups, masks: what MuPDF really allocates is counted), and gives it
// back once its sheet is written; a page that does not fit waits. Without it, documents side by side, each
// on several cores, hold many poster pages at once: gigabytes.

#include "engine/common/stop_request.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

class PageMemoryBudget;

// What one page holds of a budget; given back when released, moved from or destroyed.
class PageMemoryReservation {
public:
    PageMemoryReservation() = default;
    ~PageMemoryReservation() { release(); }
    PageMemoryReservation(PageMemoryReservation&& other) noexcept;
    PageMemoryReservation& operator=(PageMemoryReservation&& other) noexcept;
    PageMemoryReservation(const PageMemoryReservation&) = delete;
    PageMemoryReservation& operator=(const PageMemoryReservation&) = delete;

    void release() noexcept;
    std::size_t bytes() const { return m_bytes; }

private:
    friend class PageMemoryBudget;
    PageMemoryBudget* m_budget = nullptr;
    std::size_t m_bytes = 0;
    std::pair<int, int> m_place; // the page's QueuePlace
};

// Where a page stands in the batch: an earlier document's pages, then a document's earlier pages, are
// served first, so the document printed next is not held up by the one rendering beside it.
struct QueuePlace {
    int document = 0;
    int page = 0;
};

// Refused: a growth that does not fit now, asked by a page that is not the earliest holding memory; the
// page gives its share back and is drawn again with what it asked for reserved up front.
enum class BudgetWait { Granted, Stopped, TimedOut, Refused };

// Shared by the threads of one batch; it must outlive every reservation made from it.
class PageMemoryBudget {
public:
    explicit PageMemoryBudget(std::size_t bytes) : m_bytes(bytes) {}
    PageMemoryBudget(const PageMemoryBudget&) = delete;
    PageMemoryBudget& operator=(const PageMemoryBudget&) = delete;

    std::size_t bytes() const { return m_bytes; }

    // Holds `bytes` in `reservation` (which first gives back what it held). Waits, behind every earlier
    // place waiting too, until they fit beside what other pages hold; a request larger than the whole budget
    // waits until no other page holds any, and then holds the budget alone, so it still renders. The wait
    // yields to a stop, and gives up when no memory has been given back for `patience`.
    BudgetWait reserve(std::size_t bytes, QueuePlace place, PageMemoryReservation& reservation,
                       const StopRequest* stop, std::chrono::milliseconds patience);

    // Grows a reservation being drawn in to `bytes`. Granted at once when that fits beside what other pages
    // hold. Otherwise only the earliest page holding memory waits for it, ahead of every page not yet
    // holding any, until it fits or that page is alone (then it may pass the budget, alone, as a large
    // page would); any other page is Refused at once. So no two pages ever wait on each other's memory.
    // The wait yields to a stop and gives up like reserve.
    BudgetWait grow(PageMemoryReservation& reservation, std::size_t bytes, const StopRequest* stop,
                    std::chrono::milliseconds patience);

    // What pages hold now, and the most they ever held at once.
    std::size_t held() const;
    std::size_t highWater() const;

private:
    friend class PageMemoryReservation;
    using Ticket = std::tuple<int, int, std::uint64_t>; // place, then arrival

    void giveBack(std::size_t bytes, std::pair<int, int> place) noexcept;
    bool fits(std::size_t bytes) const { return !m_growing && (m_held == 0 || m_held + bytes <= m_bytes); }
    // Whether `held`, now `bytes`, would fit beside the rest.
    bool fitsGrown(std::size_t held, std::size_t bytes) const {
        return m_held == held || m_held - held + bytes <= m_bytes;
    }
    // Waits until the caller's condition holds; Granted then, or why not.
    template <typename Done>
    BudgetWait waitUntil(std::unique_lock<std::mutex>& lock, const Done& done, const StopRequest* stop,
                         std::chrono::milliseconds patience);

    const std::size_t m_bytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<Ticket> m_waiting;
    std::uint64_t m_arrivals = 0;
    std::uint64_t m_givenBack = 0; // counts releases: a waiter's sign that pages still progress
    std::size_t m_held = 0;
    std::size_t m_highWater = 0;
    std::multiset<std::pair<int, int>> m_holders; // the places of the pages holding memory
    bool m_growing = false; // the earliest holder waits to grow: no new page is served before it
};

// The batch's budget on this machine: 512 MiB, or a quarter of physical memory when that is less.
std::size_t DefaultPageMemoryBudget();

// What a page of width x height pixels is reserved for: its RGB raster and one page-sized transparency
// group (RGBA pixels plus its shape plane), which most pages with transparency draw in.
constexpr std::size_t PageMemoryNeed(std::size_t width, std::size_t height) {
    constexpr std::size_t rasterBytesPerPixel = 3;
    constexpr std::size_t groupBytesPerPixel = 5;
    return width * height * (rasterBytesPerPixel + groupBytesPerPixel);
}
