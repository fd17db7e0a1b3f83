#pragma once
// Polls condition every 10 ms until it holds (true) or timeoutMs have passed (false). For waiting on
// another process or the file system, where there is no event to wait for.

#include <QDeadlineTimer>
#include <QThread>
#include <functional>

inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}
