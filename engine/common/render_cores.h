#pragma once
// The cores a batch keeps busy drawing pages: each render process at work on a document holds one. Earlier
// documents are served first, so the pages of the document printed next are drawn on every core there is,
// and a later document starts on the cores the earlier ones no longer need.

#include "engine/common/stop_request.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

class RenderCores {
public:
    explicit RenderCores(int count);
    RenderCores(const RenderCores&) = delete;
    RenderCores& operator=(const RenderCores&) = delete;

    int count() const { return m_count; }

    // Waits for a core for document `document`, behind every earlier document waiting too. False, holding
    // none, on a stop or once giveUp says so (asked whenever the wait wakes, at least every 20 ms).
    bool acquire(int document, const StopRequest* stop, const std::function<bool()>& giveUp = {});
    void release();

    // The most cores held at once.
    int highWater() const;

private:
    using Ticket = std::pair<int, std::uint64_t>; // document, then arrival

    const int m_count;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<Ticket> m_waiting;
    std::uint64_t m_arrivals = 0;
    int m_held = 0;
    int m_highWater = 0;
};

// One core held for as long as it lives.
class CoreLease {
public:
    CoreLease(RenderCores& cores, int document, const StopRequest* stop,
              const std::function<bool()>& giveUp = {})
        : m_cores(cores), m_held(cores.acquire(document, stop, giveUp)) {}
    ~CoreLease() { release(); }
    CoreLease(const CoreLease&) = delete;
    CoreLease& operator=(const CoreLease&) = delete;

    explicit operator bool() const { return m_held; }
    void release() {
        if (m_held)
            m_cores.release();
        m_held = false;
    }

private:
    RenderCores& m_cores;
    bool m_held;
};
