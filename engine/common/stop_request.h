#pragma once
// A request to stop a running batch. Made from any thread (the window's stop button, leaving, a signal) and
// read by the worker between pages and copies, and by page rendering while a page is being drawn.

#include <atomic>

class StopRequest {
public:
    // A stop: the batch ends soon, withdrawing its jobs that have not printed.
    void request() { m_requested.store(true); }
    // Leaving: the batch ends as soon, but the jobs it handed over stay queued and are no longer followed.
    void leave() {
        m_leaving.store(true);
        m_requested.store(true);
    }
    bool requested() const { return m_requested.load(); }
    bool leaving() const { return m_leaving.load(); }

private:
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_leaving{false};
};

inline bool StopRequested(const StopRequest* stop) {
    return stop && stop->requested();
}
