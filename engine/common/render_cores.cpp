#include "engine/common/render_cores.h"

#include <algorithm>
#include <chrono>

namespace {

// The stop request has no signal of its own: a waiting thread looks at it this often.
constexpr std::chrono::milliseconds kStopPoll{20};

} // namespace

RenderCores::RenderCores(int count) : m_count(std::max(1, count)) {}

bool RenderCores::acquire(int document, const StopRequest* stop, const std::function<bool()>& giveUp) {
    std::unique_lock lock(m_mutex);
    const Ticket ticket{document, m_arrivals++};
    m_waiting.insert(ticket);
    bool granted = true;
    while (*m_waiting.begin() != ticket || m_held >= m_count) {
        if (StopRequested(stop) || (giveUp && giveUp())) {
            granted = false;
            break;
        }
        m_changed.wait_for(lock, kStopPoll);
    }
    m_waiting.erase(ticket);
    if (granted) {
        ++m_held;
        m_highWater = std::max(m_highWater, m_held);
    }
    // The next in line may take a core now, or was only waiting behind this one.
    m_changed.notify_all();
    return granted;
}

void RenderCores::release() {
    const std::lock_guard lock(m_mutex);
    --m_held;
    m_changed.notify_all();
}

int RenderCores::highWater() const {
    const std::lock_guard lock(m_mutex);
    return m_highWater;
}
