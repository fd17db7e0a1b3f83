#pragma once
// Where a batch printing two-sided by hand waits between its passes: until the user says the stack is back
// in the tray, or the batch is stopped. Nothing else bounds the wait: the user may take as long as it takes.

#include "engine/common/stop_request.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class SecondPassGate {
public:
    // The user's answer to the latest question; safe from any thread. An answer given before the question
    // is asked lets that question through.
    void proceed() {
        const std::lock_guard lock(m_mutex);
        ++m_answers;
        m_changed.notify_all();
    }
    // Waits for the next answer; false when the batch is stopped first.
    bool waitForAnswer(const StopRequest* stop) {
        std::unique_lock lock(m_mutex);
        // The stop request has no signal of its own: look at it now and then.
        while (m_answers == m_taken && !StopRequested(stop))
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        if (StopRequested(stop))
            return false;
        ++m_taken;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_answers = 0;
    int m_taken = 0;
};
