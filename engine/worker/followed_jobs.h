#pragma once
// The jobs a running batch follows, reachable from other threads while it follows them: the window
// withdraws one document's or all, and asks how many still wait.

#include "engine/followup/job_follower.h"

#include <QString>
#include <mutex>

class FollowedJobs {
public:
    void cancel(const QString& path) {
        const std::lock_guard lock(m_mutex);
        if (m_follower)
            m_follower->cancel(path);
    }
    void cancelAll() {
        const std::lock_guard lock(m_mutex);
        if (m_follower)
            m_follower->cancelAll();
    }
    int waitingJobs() const {
        const std::lock_guard lock(m_mutex);
        return m_follower ? m_follower->waitingJobs() : 0;
    }
    int waitingDocuments() const {
        const std::lock_guard lock(m_mutex);
        return m_follower ? m_follower->waitingDocuments() : 0;
    }

    // The batch's follower while it lives; null once it is gone.
    void attach(JobFollower* follower) {
        const std::lock_guard lock(m_mutex);
        m_follower = follower;
    }

private:
    mutable std::mutex m_mutex;
    JobFollower* m_follower = nullptr;
};
