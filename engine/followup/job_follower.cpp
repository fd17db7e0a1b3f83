#include "engine/followup/job_follower.h"

#include "engine/followup/printer_reasons.h"
#include "engine/worker/ordered_progress.h"

#include <algorithm>
#include <atomic>
#include <map>

struct JobFollower::Document {
    int index = 0;
    QString path;
    DocumentOutcome outcome; // as the batch left it: every copy accepted
    std::map<int, JobStatus> ended;
    bool cancelWanted = false;
    bool cancelSent = false;
    bool done = false;
    QString says;
    QString message;
    bool waitingPosted = false;

    int unfinishedJobs() const { return done ? 0 : int(outcome.jobIds.size() - qsizetype(ended.size())); }
};

namespace {

// A job the print system no longer knows was purged from its history, which it does to finished jobs only.
JobStatus forgottenJob(int id) {
    JobStatus status;
    status.id = id;
    status.state = JobStatus::State::Completed;
    return status;
}

// Why a job did not complete, in the print system's words where it has some.
QString whyNotCompleted(const JobStatus& job) {
    QStringList texts;
    for (const QString& keyword : job.reasons) {
        const QString text = PrinterReasonText(keyword);
        if (!text.isEmpty() && keyword != QLatin1String("job-canceled-by-user") &&
            keyword != QLatin1String("aborted-by-system") &&
            keyword != QLatin1String("job-aborted-by-system"))
            texts << text;
    }
    if (!job.printerMessage.isEmpty())
        texts << job.printerMessage;
    return texts.join(QStringLiteral("；"));
}

} // namespace

JobFollower::JobFollower(QObject* receiver) : m_receiver(receiver) {
    m_thread = std::thread([this] { run(); });
}

JobFollower::~JobFollower() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    // Every exchange of the follower's client ends within a fraction of a second of m_ending.
    m_thread.join();
}

void JobFollower::follow(int index, const QString& path, const DocumentOutcome& outcome) {
    auto document = std::make_shared<Document>();
    document->index = index;
    document->path = path;
    document->outcome = outcome;
    {
        const std::lock_guard lock(m_mutex);
        m_documents.push_back(std::move(document));
        m_newWork = true;
    }
    m_wake.notify_all();
}

void JobFollower::cancel(const QString& path) {
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& document : m_documents) {
            if (!document->done && document->path == path)
                document->cancelWanted = true;
        }
        m_newWork = true;
    }
    m_wake.notify_all();
}

void JobFollower::cancelAll() {
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& document : m_documents)
            document->cancelWanted = !document->done;
        m_newWork = true;
    }
    m_wake.notify_all();
}

int JobFollower::waitingJobs() const {
    const std::lock_guard lock(m_mutex);
    int jobs = 0;
    for (const auto& document : m_documents)
        jobs += document->unfinishedJobs();
    return jobs;
}

int JobFollower::waitingDocuments() const {
    const std::lock_guard lock(m_mutex);
    return int(std::count_if(m_documents.begin(), m_documents.end(), [](const auto& d) { return !d->done; }));
}

void JobFollower::run() {
    const PrintSystemClient client([this] { return m_ending.load(); });
    std::chrono::milliseconds delay = kFastestPoll;
    for (;;) {
        std::vector<std::shared_ptr<Document>> documents;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, delay, [this] { return m_ending || m_newWork; });
            if (m_ending)
                return;
            if (m_newWork)
                delay = kFastestPoll;
            m_newWork = false;
            // Ended documents are forgotten; their events are posted already.
            std::erase_if(m_documents, [](const auto& d) { return d->done; });
            documents = m_documents;
        }
        if (documents.empty()) {
            delay = kSlowestPoll;
            continue;
        }
        std::map<QByteArray, std::vector<std::shared_ptr<Document>>> byQueue;
        for (const auto& document : documents)
            byQueue[document->outcome.queue].push_back(document);
        for (const auto& [queue, ofQueue] : byQueue) {
            if (m_ending)
                return;
            followQueue(client, queue, ofQueue);
        }
        delay = std::min(delay * 3 / 2, kSlowestPoll);
    }
}

void JobFollower::followQueue(const PrintSystemClient& client, const QByteArray& queue,
                              const std::vector<std::shared_ptr<Document>>& documents) {
    // Cancelling first, so that the states read below show it.
    for (const auto& document : documents) {
        bool cancelNow = false;
        {
            const std::lock_guard lock(m_mutex);
            cancelNow = document->cancelWanted && !document->cancelSent;
            document->cancelSent = document->cancelSent || cancelNow;
        }
        if (!cancelNow)
            continue;
        for (int job : document->outcome.jobIds) {
            // Each cancel has a short deadline of its own; the follower's end must not add them up.
            if (m_ending)
                return;
            if (!document->ended.contains(job)) {
                ExchangeError ignored; // a job that ended meanwhile cannot be cancelled: its state says how
                client.cancelJob(job, &ignored);
            }
        }
    }

    std::vector<int> ids;
    for (const auto& document : documents) {
        for (int job : document->outcome.jobIds) {
            if (!document->ended.contains(job))
                ids.push_back(job);
        }
    }
    ExchangeError error;
    const std::vector<JobStatus> statuses = client.jobStatuses(queue, ids, &error);
    if (error.failed()) {
        if (error.kind == ExchangeError::Kind::Stopped)
            return;
        for (const auto& document : documents) {
            const QString says = QStringLiteral("无法询问打印系统");
            if (document->waitingPosted && document->says == says)
                continue;
            document->says = says;
            document->message = error.message;
            document->waitingPosted = true;
            auto* event = new PrintProgressEvent(PrintProgressEvent::Kind::JobsWaiting, document->index,
                                                 document->path);
            event->printerSays = says;
            event->printerMessage = error.message;
            PostProgress(m_receiver, event);
        }
        return;
    }
    ExchangeError printerError;
    const PrinterStatus printer = client.printerStatus(queue, &printerError).value_or(PrinterStatus{});

    for (const auto& document : documents) {
        const JobStatus* firstWaiting = nullptr;
        for (int job : document->outcome.jobIds) {
            if (document->ended.contains(job))
                continue;
            const auto found = std::find_if(statuses.begin(), statuses.end(),
                                            [job](const JobStatus& s) { return s.id == job; });
            const JobStatus status = found != statuses.end() ? *found : forgottenJob(job);
            if (status.state != JobStatus::State::Waiting) {
                const std::lock_guard lock(m_mutex);
                document->ended.emplace(job, status);
            } else if (!firstWaiting)
                firstWaiting = &*found;
        }
        if (firstWaiting) {
            const QString says = WhatHoldsTheJob(printer, *firstWaiting);
            const QString message =
                !printer.message.isEmpty() ? printer.message : firstWaiting->printerMessage;
            if (document->waitingPosted && says == document->says && message == document->message)
                continue;
            document->says = says;
            document->message = message;
            document->waitingPosted = true;
            auto* event = new PrintProgressEvent(PrintProgressEvent::Kind::JobsWaiting, document->index,
                                                 document->path);
            event->printerSays = says;
            event->printerMessage = message;
            PostProgress(m_receiver, event);
            continue;
        }

        // Every job has ended: the document is done, printed only when each copy's job completed.
        DocumentOutcome outcome = document->outcome;
        int completed = 0;
        for (qsizetype copy = 0; copy < outcome.jobIds.size(); ++copy) {
            const JobStatus& job = document->ended.at(outcome.jobIds[copy]);
            if (job.state == JobStatus::State::Completed) {
                ++completed;
                continue;
            }
            if (outcome.printed()) {
                outcome.kind = job.state == JobStatus::State::Aborted ? OutcomeKind::JobAborted
                                                                      : OutcomeKind::JobCanceled;
                outcome.failedCopy = int(copy) + 1;
                outcome.detail = whyNotCompleted(job);
            }
        }
        bool cancelledByUs = false;
        {
            const std::lock_guard lock(m_mutex);
            cancelledByUs = document->cancelSent;
            document->done = true;
        }
        if (cancelledByUs && !outcome.printed()) {
            const int cancelled = int(outcome.jobIds.size()) - completed;
            outcome.kind = OutcomeKind::Stopped;
            outcome.detail =
                completed > 0 ? QStringLiteral("已打印 %1 份，取消了其余 %2 份").arg(completed).arg(cancelled)
                              : QStringLiteral("已取消 %1 份").arg(cancelled);
        }
        auto* event =
            new PrintProgressEvent(PrintProgressEvent::Kind::JobsEnded, document->index, document->path);
        event->outcome = outcome;
        PostProgress(m_receiver, event);
    }
}
