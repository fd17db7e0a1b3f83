/*
 * Raises the drawing thread's abort flag when a stop is requested or a deadline passes. The first
 * arm starts one thread, which later calls reuse; it sleeps while nothing is armed and polls
 * otherwise. One mutex guards the shared state, and disarm ends a watch and hands back its
 * verdict.
 */
#include "engine/render/page_watchdog.h"

#include <atomic>

namespace {

// A stop request is a flag, not a signal to wait on: it is looked at this often while a page is drawn.
constexpr std::chrono::milliseconds kStopPoll{20};

} // namespace

PageWatchdog::~PageWatchdog() = default;

void PageWatchdog::arm(int* abortFlag, const StopRequest* stop, std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(m_mutex);
        m_abortFlag = abortFlag;
        m_stop = stop;
        m_deadline = std::chrono::steady_clock::now() + timeout;
        m_verdict = Verdict::None;
        m_paused = false;
    }
    if (!m_thread.joinable())
        m_thread = std::jthread([this](std::stop_token done) { watch(done); });
    m_changed.notify_all();
}

PageWatchdog::Verdict PageWatchdog::disarm() {
    std::lock_guard lock(m_mutex);
    // Cleared under the lock, so the watcher cannot write to the caller's flag once this returns.
    m_abortFlag = nullptr;
    return m_verdict;
}

void PageWatchdog::pause() {
    std::lock_guard lock(m_mutex);
    if (!m_paused)
        m_pausedAt = std::chrono::steady_clock::now();
    m_paused = true;
}

void PageWatchdog::resume() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_paused)
            return;
        // A deadline at 10 s, paused from 3 s to 5 s, moves to 12 s.
        m_deadline += std::chrono::steady_clock::now() - m_pausedAt;
        m_paused = false;
    }
    m_changed.notify_all();
}

void PageWatchdog::watch(std::stop_token done) {
    std::unique_lock lock(m_mutex);
    while (!done.stop_requested()) {
        if (!m_abortFlag || m_verdict != Verdict::None) {
            m_changed.wait(lock, done, [&] { return m_abortFlag && m_verdict == Verdict::None; });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked before the deadline and even while paused, so a stop wins when both apply.
        if (StopRequested(m_stop))
            m_verdict = Verdict::Stopped;
        else if (now >= m_deadline && !m_paused)
            m_verdict = Verdict::TimedOut;
        if (m_verdict != Verdict::None) {
            // MuPDF reads the flag as a plain int in the drawing thread.
            std::atomic_ref<int>(*m_abortFlag).store(1, std::memory_order_relaxed);
            continue;
        }
        const auto wake = m_paused ? now + kStopPoll : std::min(m_deadline, now + kStopPoll);
        // The predicate is never true, so only the wake time or the thread's own stop ends this
        // wait.
        m_changed.wait_until(lock, done, wake, [] { return false; });
    }
}
