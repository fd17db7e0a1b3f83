/*
 * Follows handed-over print jobs on one background thread and posts JobsWaiting events while a
 * document waits and at most one DocumentDone when it ends. The public calls just change the
 * shared state under its mutex and wake the thread; run() polls, groups the open documents by
 * queue, and followQueue withdraws jobs, reads their states and posts what changed. endFollowing
 * stops the polling and closes whatever is still open itself, so it has to come before destruction
 * if every document is to get its end event.
 */
#include "engine/followup/job_follower.h"

#include "engine/followup/job_fates.h"
#include "engine/followup/printer_reasons.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One followed document. Its index, path and outcome do not change once it is in the list. The
// flags, texts and `ended` are written under the mutex, and `ended` by the follower's thread
// alone, which may therefore read it without the lock. `uuids` belongs to that thread as soon as
// the document is listed.
struct Document {
    int index = 0;
    QString path;
    DocumentOutcome outcome;         // as the batch left it: every copy accepted
    std::map<int, QByteArray> uuids; // job-uuid as made, else as first seen, by job id
    std::map<int, CopyEnd> ended;    // by job id
    bool cancelWanted = false;
    bool cancelSent = false;
    bool done = false;
    QString says;
    QString message;
    // Tells a first report with empty texts from a repeated one; `says` and `message` start empty,
    // so comparing them would drop it.
    bool waitingPosted = false;

    // Call with the mutex held. Three jobs with one ended give 2; `done` has to be asked first,
    // since a document can be closed with jobs that never got into `ended`.
    int unfinishedJobs() const { return done ? 0 : int(outcome.jobIds.size() - qsizetype(ended.size())); }
};

} // namespace

struct JobFollower::Shared {
    ProgressPost post;
    mutable std::mutex mutex;
    mutable std::condition_variable changed; // work came, a document ended, or following ends
    std::vector<std::shared_ptr<Document>> documents;
    // Atomic because the client's stop check and the polling loops read it without the mutex.
    std::atomic<bool> ending{false};
    bool newWork = false;
    // Stands in for a join, which a detached thread does not allow.
    bool threadReturned = false;

    // Posts under the lock, so that nothing comes after endFollowing has taken the rest.
    void send(PrintProgressEvent* event) {
        // Call with the mutex held. The event is owned here: it is deleted once following is
        // ending, else handed to `post`.
        if (ending) {
            delete event;
            return;
        }
        post(event);
    }

    void run();
    void followQueue(const PrintSystemClient& client, const QByteArray& queue,
                     const std::vector<std::shared_ptr<Document>>& ofQueue);
    void postWaiting(Document& document, const QString& says, const QString& message);
    void postEnd(Document& document, const DocumentOutcome& outcome);
};

namespace {

// How bad a copy's end is, for a copy sent as several jobs (a run of pages a paper): the worst run's.
int severity(CopyFate fate) {
    // Only the order matters. Waiting ranks above Printed, so a copy with one run printed and
    // another still waiting is not taken for printed.
    switch (fate) {
    case CopyFate::Printed:
        return 0;
    case CopyFate::Waiting:
        return 1;
    case CopyFate::Unconfirmed:
        return 2;
    case CopyFate::Cancelled:
        return 3;
    case CopyFate::Failed:
        return 4;
    }
    return 4;
}

// The document's copies in copy order, as they ended; those not ended count as `unfinished`. A copy sent as
// one job per paper's run ends as its worst run.
std::vector<CopyEnd> copyEnds(const Document& document, const CopyEnd& unfinished) {
    std::vector<CopyEnd> copies;
    // At least 1, as it divides below. With 2 jobs per copy, jobs 10, 11, 12, 13 make two copies;
    // if 10 printed and 11 failed, the first copy failed. This relies on jobIds being in copy
    // order.
    const qsizetype jobsPerCopy = std::max(1, document.outcome.jobsPerCopy);
    for (qsizetype i = 0; i < document.outcome.jobIds.size(); ++i) {
        const auto found = document.ended.find(document.outcome.jobIds[i]);
        const CopyEnd& end = found != document.ended.end() ? found->second : unfinished;
        if (i % jobsPerCopy == 0)
            copies.push_back(end);
        else if (severity(end.fate) > severity(copies.back().fate))
            copies.back() = end;
    }
    return copies;
}

// A document whose queue was deleted under its waiting jobs: those jobs went with it.
DocumentOutcome queueDeleted(const Document& document) {
    // FinalOutcome is run for its counts: with three copies of one job each, one of them already
    // printed, it adds 1 printed and 2 failed. The kind, copy number and detail it picks are then
    // replaced, because the missing queue is the reason to show.
    CopyEnd gone;
    gone.fate = CopyFate::Failed;
    DocumentOutcome outcome = FinalOutcome(document.outcome, copyEnds(document, gone));
    outcome.kind = OutcomeKind::PrinterDeleted;
    outcome.failedCopy = 0;
    outcome.detail = QStringLiteral("“%1”").arg(QString::fromUtf8(document.outcome.queue));
    return outcome;
}

} // namespace

JobFollower::JobFollower(QObject* receiver)
    : JobFollower(ProgressPost([receiver](PrintProgressEvent* event) {
          // postEvent takes ownership of the event, so without a receiver it must be deleted here.
          // The receiver is held as a plain pointer and has to outlive the last post.
          if (receiver)
              QCoreApplication::postEvent(receiver, event);
          else
              delete event;
      })) {}

JobFollower::JobFollower(ProgressPost post) : m_shared(std::make_shared<Shared>()) {
    // Set before the thread starts, which is why the thread can use it without further care.
    m_shared->post = std::move(post);
    // The thread holds the shared state, not the follower: a thread left behind at the bound touches
    // nothing that is gone.
    std::thread([shared = m_shared] {
        // run() returns with the mutex released, so it can be locked again here to set the flag
        // that the waiters check.
        shared->run();
        const std::lock_guard lock(shared->mutex);
        shared->threadReturned = true;
        shared->changed.notify_all();
    }).detach();
}

JobFollower::~JobFollower() {
    std::unique_lock lock(m_shared->mutex);
    // Set under the mutex, so the thread cannot miss the wake-up between checking its condition
    // and going to sleep. Documents still open get no event from here.
    m_shared->ending = true;
    m_shared->changed.notify_all();
    // Every exchange of the follower's client ends within a fraction of a second of `ending`.
    m_shared->changed.wait_for(lock, kThreadBound, [this] { return m_shared->threadReturned; });
}

void JobFollower::follow(int index, const QString& path, const DocumentOutcome& outcome, bool withdraw) {
    auto document = std::make_shared<Document>();
    document->index = index;
    document->path = path;
    document->outcome = outcome;
    // A job is known by the uuid it was made with; one seen only later may already be another job.
    for (auto uuid = outcome.jobUuids.cbegin(); uuid != outcome.jobUuids.cend(); ++uuid)
        document->uuids[uuid.key()] = uuid.value();
    // With `withdraw` set, the first round that sees the document cancels its jobs before asking
    // for their states.
    document->cancelWanted = withdraw;
    const std::lock_guard lock(m_shared->mutex);
    m_shared->documents.push_back(std::move(document));
    m_shared->newWork = true;
    m_shared->changed.notify_all();
}

void JobFollower::cancel(const QString& path) {
    const std::lock_guard lock(m_shared->mutex);
    // Marks the documents and leaves the cancelling to the follower's thread, so the caller does
    // not wait for the print system. A path queued more than once is withdrawn in each of its open
    // documents.
    for (const auto& document : m_shared->documents) {
        if (!document->done && document->path == path)
            document->cancelWanted = true;
    }
    m_shared->newWork = true;
    m_shared->changed.notify_all();
}

void JobFollower::cancelAll() {
    const std::lock_guard lock(m_shared->mutex);
    for (const auto& document : m_shared->documents)
        document->cancelWanted = !document->done;
    m_shared->newWork = true;
    m_shared->changed.notify_all();
}

int JobFollower::waitingJobs() const {
    const std::lock_guard lock(m_shared->mutex);
    int jobs = 0;
    // Falls job by job, while waitingDocuments falls only when a whole document is done: two of
    // three jobs ended still leaves one job and one document.
    for (const auto& document : m_shared->documents)
        jobs += document->unfinishedJobs();
    return jobs;
}

int JobFollower::waitingDocuments() const {
    const std::lock_guard lock(m_shared->mutex);
    return int(std::count_if(m_shared->documents.begin(), m_shared->documents.end(),
                             [](const auto& d) { return !d->done; }));
}

bool JobFollower::waitForAll(std::chrono::steady_clock::time_point until,
                             const std::function<bool()>& interrupt) const {
    std::unique_lock lock(m_shared->mutex);
    const auto allEnded = [this] {
        return std::all_of(m_shared->documents.begin(), m_shared->documents.end(),
                           [](const auto& d) { return d->done; });
    };
    for (;;) {
        // Checked before the deadline, so a time already past still gives true when all have
        // ended, as it does with no documents at all. `interrupt` runs with the mutex held and
        // must not call back into the follower.
        if (allEnded())
            return true;
        if (std::chrono::steady_clock::now() >= until || (interrupt && interrupt()))
            return false;
        // `interrupt` has no signal of its own, so the wait is cut into steps of at most 20 ms.
        const auto next = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        m_shared->changed.wait_until(lock, next);
    }
}

void JobFollower::endFollowing(OutcomeKind remaining, const QString& why) {
    std::unique_lock lock(m_shared->mutex);
    // From here on the thread can post nothing more, even if it outlasts the bound below. The wait
    // lets go of the mutex, so jobs may still be added to `ended` meanwhile, and they count in the
    // outcomes built afterwards.
    m_shared->ending = true;
    m_shared->changed.notify_all();
    m_shared->changed.wait_for(lock, kThreadBound, [this] { return m_shared->threadReturned; });
    CopyEnd unfinished;
    unfinished.fate = CopyFate::Unconfirmed;
    unfinished.why = why;
    for (const auto& document : m_shared->documents) {
        if (document->done)
            continue;
        document->done = true;
        DocumentOutcome outcome;
        if (remaining == OutcomeKind::Pending) {
            // Ended copies count as they ended; the others still wait, in no count.
            CopyEnd waiting;
            waiting.fate = CopyFate::Waiting;
            outcome = FinalOutcome(document->outcome, copyEnds(*document, waiting));
            // FinalOutcome counts a waiting copy as unconfirmed. With one copy printed and two
            // waiting it gives 2 unconfirmed; the recount over the ended jobs brings that back to
            // 0.
            outcome.copiesUnconfirmed = 0;
            for (const auto& [job, copy] : document->ended)
                outcome.copiesUnconfirmed += copy.fate == CopyFate::Unconfirmed ? 1 : 0;
            // A document a page of which did not render stays failed, its sent pages not printed.
            if (outcome.kind != OutcomeKind::PageFailed) {
                outcome.kind = OutcomeKind::Pending;
                outcome.detail.clear();
            }
            outcome.failedCopy = 0;
            // The last texts posted while waiting go along, so the receiver can still say what
            // held the jobs.
            outcome.printerSays = document->says;
            outcome.printerMessage = document->message;
        } else {
            outcome = FinalOutcome(document->outcome, copyEnds(*document, unfinished));
        }
        auto* event =
            new PrintProgressEvent(PrintProgressEvent::Kind::DocumentDone, document->index, document->path);
        event->outcome = outcome;
        // Posted directly: send() would delete the event now that `ending` is set. The mutex is
        // held, so `post` must not call back into the follower.
        m_shared->post(event);
    }
}

void JobFollower::Shared::run() {
    // The client is given this check so that an exchange under way can be given up when following
    // ends.
    const PrintSystemClient client([this] { return ending.load(); });
    std::chrono::milliseconds delay = kFastestPoll;
    for (;;) {
        std::vector<std::shared_ptr<Document>> following;
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, delay, [this] { return ending || newWork; });
            if (ending)
                return;
            // New work brings the pace back to the fastest, however slow the polling had become.
            if (newWork)
                delay = kFastestPoll;
            newWork = false;
            // The pointers are copied so that the mutex is free during the exchanges with the
            // print system. A document may be closed meanwhile, which is why the posting methods
            // check `done` again.
            for (const auto& document : documents) {
                if (!document->done)
                    following.push_back(document);
            }
        }
        if (following.empty()) {
            // Nothing is open, so a long sleep costs nothing: new work ends it at once.
            delay = kSlowestPoll;
            continue;
        }
        // Grouped so that one round asks for job states once per queue, not once per document.
        std::map<QByteArray, std::vector<std::shared_ptr<Document>>> byQueue;
        for (const auto& document : following)
            byQueue[document->outcome.queue].push_back(document);
        for (const auto& [queue, ofQueue] : byQueue) {
            if (ending)
                return;
            followQueue(client, queue, ofQueue);
        }
        // Each round waits half as long again, up to the slowest pace: 200 ms would become 300,
        // then 450.
        delay = std::min(delay * 3 / 2, kSlowestPoll);
    }
}

void JobFollower::Shared::postWaiting(Document& document, const QString& says, const QString& message) {
    const std::lock_guard lock(mutex);
    // Polling repeats the same answer many times; only a change of text is posted.
    if (document.done || (document.waitingPosted && says == document.says && message == document.message))
        return;
    document.says = says;
    document.message = message;
    document.waitingPosted = true;
    auto* event =
        new PrintProgressEvent(PrintProgressEvent::Kind::JobsWaiting, document.index, document.path);
    event->printerSays = says;
    event->printerMessage = message;
    send(event);
}

void JobFollower::Shared::postEnd(Document& document, const DocumentOutcome& outcome) {
    const std::lock_guard lock(mutex);
    // When following is ending, `done` stays false on purpose: endFollowing then finds the
    // document open and posts its end, so the event is not lost.
    if (document.done || ending)
        return;
    document.done = true;
    auto* event =
        new PrintProgressEvent(PrintProgressEvent::Kind::DocumentDone, document.index, document.path);
    event->outcome = outcome;
    send(event);
    // Wakes waitForAll, which may have been waiting for this document.
    changed.notify_all();
}

// One round for one queue: withdraw, read the states, record the jobs that ended, then post each
// document's wait or end. The mutex is taken in short pieces and not held over a client call, so
// the public calls do not wait for the print system.
void JobFollower::Shared::followQueue(const PrintSystemClient& client, const QByteArray& queue,
                                      const std::vector<std::shared_ptr<Document>>& ofQueue) {
    // Cancelling first, so that the states read below show it. A job whose cancel the print system took
    // has ended as cancelled; one it did not take (ended meanwhile) shows how in its state.
    for (const auto& document : ofQueue) {
        bool cancelNow = false;
        {
            const std::lock_guard lock(mutex);
            // Tested and set under one lock and before any cancel goes out, so a document's
            // cancels are sent in one round and not repeated in the next.
            cancelNow = document->cancelWanted && !document->cancelSent;
            document->cancelSent = document->cancelSent || cancelNow;
        }
        if (!cancelNow)
            continue;
        for (int job : document->outcome.jobIds) {
            // Each cancel has a short deadline of its own; the follower's end must not add them up.
            if (ending)
                return;
            {
                const std::lock_guard lock(mutex);
                if (document->ended.contains(job))
                    continue;
            }
            ExchangeError error;
            if (client.cancelJob(job, &error)) {
                CopyEnd end;
                end.fate = CopyFate::Cancelled;
                end.cancelledByUs = true;
                // Filled in by hand, because a job recorded here is left out of the states asked
                // for below.
                end.status.id = job;
                end.status.state = JobStatus::State::Canceled;
                const std::lock_guard lock(mutex);
                document->ended.emplace(job, end);
            }
        }
    }

    std::vector<int> ids;
    {
        const std::lock_guard lock(mutex);
        for (const auto& document : ofQueue) {
            for (int job : document->outcome.jobIds) {
                if (!document->ended.contains(job))
                    ids.push_back(job);
            }
        }
    }
    ExchangeError error;
    // With every job already ended there is nothing to ask; the round still goes on to the last
    // loop, which posts the documents' ends.
    const std::vector<JobStatus> statuses =
        ids.empty() ? std::vector<JobStatus>{} : client.jobStatuses(queue, ids, &error);
    if (error.failed()) {
        // The exchange was cut short and says nothing of the jobs, so no document is changed.
        if (error.kind == ExchangeError::Kind::Stopped)
            return;
        if (error.kind == ExchangeError::Kind::Refused && error.status.notFound()) {
            // The queue is gone, and its jobs with it.
            for (const auto& document : ofQueue)
                postEnd(*document, queueDeleted(*document));
            return;
        }
        // The jobs may well be printing, so no fate is recorded: the documents stay open and are
        // asked about again next round.
        for (const auto& document : ofQueue)
            postWaiting(*document, QStringLiteral("无法询问打印系统"), error.message);
        return;
    }
    ExchangeError printerError;
    // Only used to say what holds a job. A failed read falls back to an empty status, so it does
    // not keep the jobs' fates from being recorded.
    const PrinterStatus printer =
        ids.empty() ? PrinterStatus{} : client.printerStatus(queue, &printerError).value_or(PrinterStatus{});

    for (const auto& document : ofQueue) {
        const JobStatus* firstWaiting = nullptr;
        bool cancelledByUs = false;
        {
            const std::lock_guard lock(mutex);
            // Once this document's cancels have gone out, a job found cancelled is put down to us,
            // also when its own cancel call did not succeed.
            cancelledByUs = document->cancelSent;
        }
        for (int job : document->outcome.jobIds) {
            {
                const std::lock_guard lock(mutex);
                if (document->ended.contains(job))
                    continue;
            }
            const auto found = std::find_if(statuses.begin(), statuses.end(),
                                            [job](const JobStatus& s) { return s.id == job; });
            // A job absent from the answer becomes an empty status, which FateOfJob reads as
            // Unconfirmed.
            const std::optional<JobStatus> status =
                found != statuses.end() ? std::optional<JobStatus>(*found) : std::nullopt;
            // Creates an empty entry for a job made without a uuid; FateOfJob skips the comparison
            // while it is empty.
            QByteArray& knownUuid = document->uuids[job];
            const CopyFate fate = FateOfJob(status, knownUuid);
            if (fate == CopyFate::Waiting) {
                // Waiting is returned only for a status that exists, so `status` and `found` can
                // be dereferenced. The first uuid seen is kept to notice later that the id went to
                // another job. firstWaiting points into `statuses`, which outlives this loop, and
                // not into the local copy.
                if (knownUuid.isEmpty())
                    knownUuid = status->uuid;
                if (!firstWaiting)
                    firstWaiting = &*found;
                continue;
            }
            CopyEnd end;
            end.fate = fate;
            end.cancelledByUs = fate == CopyFate::Cancelled && cancelledByUs;
            end.status = status.value_or(JobStatus{});
            end.status.id = job;
            if (fate == CopyFate::Unconfirmed)
                end.why = WhyUnconfirmed(status, knownUuid);
            const std::lock_guard lock(mutex);
            // Final: later rounds skip the job, so its fate stands even if the print system
            // forgets it afterwards.
            document->ended.emplace(job, end);
        }
        // One waiting job keeps the whole document open. The printer's own message is preferred to
        // the job's when there is one.
        if (firstWaiting) {
            postWaiting(*document, WhatHoldsTheJob(printer, *firstWaiting),
                        !printer.message.isEmpty() ? printer.message : firstWaiting->printerMessage);
            continue;
        }
        // Every job has ended: the document is done.
        DocumentOutcome outcome;
        {
            const std::lock_guard lock(mutex);
            // All jobs are in `ended` here, so the default CopyEnd is just a filler. The lock is
            // released before postEnd, which takes the same mutex itself.
            outcome = FinalOutcome(document->outcome, copyEnds(*document, CopyEnd{}));
        }
        postEnd(*document, outcome);
    }
}
