#include "engine/watch/document_runner.h"

#include "engine/worker/print_worker.h"
#include "platform/print_system_client.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Reading job-uuids back must not hold the service past its stop bound.
constexpr std::chrono::milliseconds kIdentityTimeout{1500};

std::vector<int> idsOf(const QList<JournalJob>& jobs) {
    std::vector<int> ids;
    for (const JournalJob& job : jobs)
        ids.push_back(job.id);
    return ids;
}

} // namespace

DocumentRunner::DocumentRunner(QObject* parent)
    : QObject(parent), m_resumed(*this), m_follower(std::make_unique<JobFollower>(&m_resumed)) {}

DocumentRunner::~DocumentRunner() {
    stop();
    // The follower ends at once and leaves the jobs queued: the next start follows them.
    m_follower.reset();
}

bool DocumentRunner::start(const QList<qint64>& keys, const Batch& batch) {
    if (handingOver())
        return false;
    // No one stands by the printer of a watched folder to turn a stack over: its files print one-sided.
    Batch unattended = batch;
    unattended.ticket.manualDuplex = ManualDuplex::Off;
    for (std::optional<PrintTicket>& own : unattended.ownTickets)
        if (own)
            own->manualDuplex = ManualDuplex::Off;
    auto run = std::make_unique<Run>(*this, keys);
    // A service runs at the priority it was started with; systemd's unit sets what that is.
    run->worker = std::make_unique<PrintWorker>(unattended, run.get(), WorkerPriority::AsStarted);
    run->worker->start();
    m_runs.push_back(std::move(run));
    return true;
}

bool DocumentRunner::handingOver() const {
    return std::any_of(m_runs.begin(), m_runs.end(), [](const auto& run) { return run->handingOver; });
}

void DocumentRunner::resume(qint64 key, const QString& path, const QByteArray& queue,
                            const QList<JournalJob>& jobs, int pages) {
    m_followed.insert(key, {path, queue, jobs, pages});
    DocumentOutcome outcome;
    outcome.queue = queue;
    outcome.pageCount = pages;
    outcome.copiesRequested = int(jobs.size());
    outcome.copiesAccepted = int(jobs.size());
    for (const JournalJob& job : jobs) {
        outcome.jobIds << job.id;
        if (!job.uuid.isEmpty())
            outcome.jobUuids.insert(job.id, job.uuid);
    }
    m_follower->follow(int(key), path, outcome);
}

void DocumentRunner::stop() {
    for (const auto& run : m_runs)
        run->worker->leave();
}

bool DocumentRunner::waitFor(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& run : m_runs) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!run->worker->waitFor(std::max(left, std::chrono::milliseconds::zero())))
            return false;
    }
    return true;
}

FinalOutcome DocumentRunner::confirmed(const Followed& followed, const DocumentOutcome& ended) const {
    FinalOutcome final;
    final.pages = followed.pages;
    if (!ended.printed()) {
        final.state = JournalState::Failed;
        final.reason = ended.reason();
        return final;
    }
    // The follower takes a job the server no longer knows for completed; only the server's own record of
    // the very job we handed over confirms it.
    const PrintSystemClient client({}, kIdentityTimeout);
    ExchangeError error;
    const std::vector<JobIdentity> known = client.jobIdentities(idsOf(followed.jobs), &error);
    if (error.failed()) {
        final.state = JournalState::Unconfirmed;
        final.reason = QStringLiteral("无法向打印系统确认任务：%1").arg(error.message);
        return final;
    }
    for (const JournalJob& job : followed.jobs) {
        const auto same = std::find_if(known.begin(), known.end(), [&](const JobIdentity& identity) {
            return identity.id == job.id && (job.uuid.isEmpty() || identity.uuid == job.uuid);
        });
        if (same == known.end()) {
            final.state = JournalState::Unconfirmed;
            final.reason = QStringLiteral("打印系统已不再记得第 %1 份的任务 %2").arg(job.copy).arg(job.id);
            return final;
        }
        if (same->state != JobStatus::State::Completed) {
            final.state = JournalState::Unconfirmed;
            final.reason = QStringLiteral("打印系统没有确认第 %1 份已打印").arg(job.copy);
            return final;
        }
    }
    return final;
}

FinalOutcome DocumentRunner::finalOf(qint64 key, const DocumentOutcome& outcome) {
    const auto followed = m_followed.find(key);
    if (followed != m_followed.end()) {
        const Followed handed = *followed;
        m_followed.erase(followed);
        if (outcome.kind == OutcomeKind::Unconfirmed)
            return {JournalState::Unconfirmed, outcome.reason(), handed.pages};
        return confirmed(handed, outcome);
    }
    FinalOutcome final;
    final.pages = outcome.pageCount;
    final.state = outcome.printed()                          ? JournalState::Printed
                  : outcome.kind == OutcomeKind::Unconfirmed ? JournalState::Unconfirmed
                                                             : JournalState::Failed;
    final.reason = outcome.reason();
    return final;
}

void DocumentRunner::handedOver(qint64 key, const QString& path, const DocumentOutcome& outcome) {
    Followed followed{path, outcome.queue, {}, outcome.pageCount};
    // The uuids the jobs were made with; only those the print system did not give then are asked now.
    std::vector<int> unknown;
    for (int id : outcome.jobIds) {
        if (!outcome.jobUuids.contains(id))
            unknown.push_back(id);
    }
    const PrintSystemClient client({}, kIdentityTimeout);
    ExchangeError error;
    const std::vector<JobIdentity> identities =
        unknown.empty() ? std::vector<JobIdentity>{} : client.jobIdentities(unknown, &error);
    for (qsizetype copy = 0; copy < outcome.jobIds.size(); ++copy) {
        JournalJob job{int(copy + 1), outcome.jobIds[copy], outcome.jobUuids.value(outcome.jobIds[copy])};
        for (const JobIdentity& identity : identities) {
            if (identity.id == job.id)
                job.uuid = identity.uuid;
        }
        followed.jobs << job;
    }
    if (onHandedOver)
        onHandedOver(key, followed.queue, followed.pages, followed.jobs);
    m_followed.insert(key, followed);
}

DocumentRunner::Run::Run(DocumentRunner& runner, QList<qint64> runKeys)
    : QObject(&runner), keys(std::move(runKeys)), m_runner(runner) {}

DocumentRunner::Run::~Run() = default;

bool DocumentRunner::Run::event(QEvent* event) {
    if (event->type() != WM_PRINT_PROGRESS)
        return QObject::event(event);
    m_runner.progress(*this, *static_cast<const PrintProgressEvent*>(event));
    return true;
}

void DocumentRunner::progress(Run& run, const PrintProgressEvent& progress) {
    const bool ofRun = progress.index >= 0 && progress.index < run.keys.size();
    switch (progress.kind) {
    case PrintProgressEvent::Kind::PageDone:
    case PrintProgressEvent::Kind::JobsWaiting:
    case PrintProgressEvent::Kind::TurnStack:
    case PrintProgressEvent::Kind::WaitingForRoom:
        break;
    case PrintProgressEvent::Kind::HandedOver:
        if (ofRun)
            handedOver(run.keys[progress.index], progress.documentPath, progress.outcome);
        break;
    case PrintProgressEvent::Kind::DocumentDone: {
        if (!ofRun)
            break;
        const qint64 key = run.keys[progress.index];
        // A stop ends the run: what it handed over stays queued (Pending, once the run leaves its jobs) and
        // is followed at the next start.
        const OutcomeKind kind = progress.outcome.kind;
        if (kind == OutcomeKind::Stopped || kind == OutcomeKind::Pending || !progress.outcome.reached) {
            m_followed.remove(key);
            if (onStopped)
                onStopped(key);
            break;
        }
        if (onFinal)
            onFinal(key, finalOf(key, progress.outcome));
        break;
    }
    case PrintProgressEvent::Kind::HandOverDone:
        // Every document of the run is handed over or final: the next run may start while this one
        // follows its jobs.
        run.handingOver = false;
        if (onRunDone)
            onRunDone();
        break;
    case PrintProgressEvent::Kind::BatchDone:
        finishRun(&run);
        break;
    }
}

bool DocumentRunner::ResumedJobs::event(QEvent* event) {
    if (event->type() != WM_PRINT_PROGRESS)
        return QObject::event(event);
    const auto* progress = static_cast<const PrintProgressEvent*>(event);
    if (progress->kind == PrintProgressEvent::Kind::DocumentDone && m_runner.onFinal &&
        m_runner.m_followed.contains(progress->index))
        m_runner.onFinal(progress->index, m_runner.finalOf(progress->index, progress->outcome));
    return true;
}

void DocumentRunner::finishRun(Run* run) {
    // BatchDone is the worker's last act: its thread returns at once.
    run->worker->waitFor(std::chrono::milliseconds(2000));
    const auto found = std::find_if(m_runs.begin(), m_runs.end(),
                                    [run](const auto& candidate) { return candidate.get() == run; });
    // Its own event is under way: the run goes once that has returned.
    found->release()->deleteLater();
    m_runs.erase(found);
}
