#pragma once
// Follows the jobs a batch handed to the print system until each has ended, so that a document reads
// "完成" only when the print system says its jobs are done. One thread and one client for all the jobs it
// follows, however many: it asks the print system how they stand, fast at first and then about once a
// second, and posts a JobsWaiting event whenever what holds a document's jobs changes and one DocumentDone
// event with the document's final outcome when they have all ended (or when following ends).

#include "engine/batch/print_job.h"
#include "platform/print_system_client.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QObject;

// Where the follower's events go; called from the follower's thread.
using ProgressPost = std::function<void(PrintProgressEvent*)>;

class JobFollower {
public:
    // How often the print system is asked: at once for new jobs, then less and less often.
    static constexpr std::chrono::milliseconds kFastestPoll{100};
    static constexpr std::chrono::milliseconds kSlowestPoll{1000};
    // The longest the follower's thread is waited for once following ends; past it the thread is left to
    // finish its exchange alone, posting nothing more.
    static constexpr std::chrono::milliseconds kThreadBound{500};

    // receiver: where events go; it must outlive the follower.
    explicit JobFollower(QObject* receiver);
    explicit JobFollower(ProgressPost post);
    // Ends following (the jobs stay queued; documents not ended get no event), within kThreadBound.
    ~JobFollower();
    JobFollower(const JobFollower&) = delete;
    JobFollower& operator=(const JobFollower&) = delete;

    // Follows the accepted copies of a document: all its copies (outcome.jobsToFollow()), or those sent
    // before a stop or an unanswered copy cut it short; `withdraw` cancels them at once. index and path are
    // the ones its events carry.
    void follow(int index, const QString& path, const DocumentOutcome& outcome, bool withdraw = false);
    // Cancels the unfinished jobs of one document, or of all, at the print system; those documents then
    // end as stopped. Only jobs handed to this follower are ever cancelled.
    void cancel(const QString& path);
    void cancelAll();
    // Jobs followed and not ended yet.
    int waitingJobs() const;
    // Documents followed and not ended yet.
    int waitingDocuments() const;
    // Waits until every document followed has ended, `until` has come or `interrupt` says so (it is asked
    // every few tens of milliseconds); true when every document has ended.
    bool waitForAll(std::chrono::steady_clock::time_point until,
                    const std::function<bool()>& interrupt) const;
    // Ends following now. Each document not ended yet gets its DocumentDone: as Pending (what held it as
    // last heard) when `remaining` is Pending, else with its unfinished copies unconfirmed for `why`.
    void endFollowing(OutcomeKind remaining, const QString& why = {});

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
