#pragma once
// Cuts a page short while MuPDF draws it: a thread of its own watches the page under way and raises the
// abort flag of its MuPDF cookie when a stop is requested or the page passes its time bound. MuPDF reads
// the flag between drawing operations, so a stop takes effect within a few tens of milliseconds.

#include "engine/common/stop_request.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class PageWatchdog {
public:
    enum class Verdict { None, TimedOut, Stopped };

    PageWatchdog() = default;
    ~PageWatchdog();
    PageWatchdog(const PageWatchdog&) = delete;
    PageWatchdog& operator=(const PageWatchdog&) = delete;

    // Watches one page until disarm: abortFlag (the cookie's) is set to 1 on a stop or at the time bound.
    void arm(int* abortFlag, const StopRequest* stop, std::chrono::milliseconds timeout);
    // Ends the watch; says whether, and why, the flag was raised.
    Verdict disarm();
    // Holds the time bound while the page waits for what is not its own work (memory); a stop still
    // counts. Resumed, the bound has what was left of it.
    void pause();
    void resume();

private:
    void watch(std::stop_token done);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int* m_abortFlag = nullptr; // null while no page is watched
    const StopRequest* m_stop = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_pausedAt;
    bool m_paused = false;
    Verdict m_verdict = Verdict::None;
    std::jthread m_thread; // last: stopped and joined before the members it reads go
};
