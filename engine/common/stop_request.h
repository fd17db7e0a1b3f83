#pragma once
// A request to stop a running batch. Made from any thread (the window's stop button, leaving, a signal) and
// read by the worker between pages and copies, and by page rendering while a page is being drawn.

#include <atomic>

class StopRequest {
public:
    void request() { m_requested.store(true, std::memory_order_relaxed); }
    bool requested() const { return m_requested.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_requested{false};
};

inline bool StopRequested(const StopRequest* stop) {
    return stop && stop->requested();
}
