#pragma once
// Follows the jobs that batches handed to the print system until each has ended, so that a document reads
// "完成" only when the print system says its jobs are done. One thread and one client for all the jobs it
// follows, however many: it asks the print system how they stand, fast at first and then about once a
// second, and posts to its receiver a JobsWaiting event whenever what holds a document's jobs changes and
// one JobsEnded event when they have all ended. It outlives the batch that handed the jobs over.

#include "engine/batch/print_job.h"
#include "platform/print_system_client.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

class JobFollower {
public:
    // How often the print system is asked: at once for new jobs, then less and less often.
    static constexpr std::chrono::milliseconds kFastestPoll{100};
    static constexpr std::chrono::milliseconds kSlowestPoll{1000};

    // receiver: where events go; it must outlive the follower.
    explicit JobFollower(QObject* receiver);
    // Ends following at once (the jobs stay queued); returns within the print system client's stop time.
    ~JobFollower();
    JobFollower(const JobFollower&) = delete;
    JobFollower& operator=(const JobFollower&) = delete;

    // Follows a document whose copies were all accepted (outcome.jobsToFollow()); index and path are
    // the ones its events carry.
    void follow(int index, const QString& path, const DocumentOutcome& outcome);
    // Cancels the unfinished jobs of one document, or of all, at the print system; those documents then
    // end as stopped. Only jobs handed to this follower are ever cancelled.
    void cancel(const QString& path);
    void cancelAll();
    // Jobs followed and not ended yet.
    int waitingJobs() const;
    // Documents followed and not ended yet.
    int waitingDocuments() const;

private:
    struct Document;
    void run();
    void followQueue(const PrintSystemClient& client, const QByteArray& queue,
                     const std::vector<std::shared_ptr<Document>>& documents);

    QObject* m_receiver;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<Document>> m_documents;
    std::atomic<bool> m_ending{false};
    bool m_newWork = false;
    std::thread m_thread;
};
