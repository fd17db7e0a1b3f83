#pragma once
// Runs documents through the batch engine and follows their jobs to one final outcome each: the one seam
// between the watched folder and the engine. A run is a batch of documents with one ticket; each document
// is told once when its jobs are handed over and once when it is final. One run hands over at a time; runs
// that have handed over follow their jobs side by side. Jobs handed over by an earlier
// run of the program are followed by resume(). A job the print system says completed counts only when it
// is still the job we handed over (the same job-uuid): a print server that forgot its jobs and hands out
// the same ids again leaves the document unconfirmed.

#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/followup/job_follower.h"
#include "engine/watch/journal.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PrintWorker;

struct FinalOutcome {
    JournalState state = JournalState::Printed; // Printed, Failed or Unconfirmed
    QString reason;                             // empty when printed
    int pages = 0;
};

class DocumentRunner : public QObject {
public:
    explicit DocumentRunner(QObject* parent = nullptr);
    ~DocumentRunner() override;

    // Every copy of the document was accepted: its jobs, with their job-uuid where the server gives it.
    std::function<void(qint64 key, const QByteArray& queue, int pages, const QList<JournalJob>& jobs)>
        onHandedOver;
    std::function<void(qint64 key, const FinalOutcome& outcome)> onFinal;
    // The document was not finished because of a stop: what it handed over, if anything, is for later.
    std::function<void(qint64 key)> onStopped;
    // The run has handed over (or given up) its last document: the next one may start.
    std::function<void()> onRunDone;

    // Starts one run; false while an earlier one is still handing over its documents. A run that has
    // handed them all over follows its jobs on its own thread while the next one prints, so that a printer
    // holding its queue keeps the later files waiting in its queue, not in the folder.
    bool start(const QList<qint64>& keys, const Batch& batch);
    bool handingOver() const;
    // Follows jobs an earlier run handed over.
    void resume(qint64 key, const QString& path, const QByteArray& queue, const QList<JournalJob>& jobs,
                int pages);
    // Stops every run between pages and copies; jobs handed over stay at the print system, unfollowed.
    void stop();
    // Every run's thread has returned within the bound (or there is none).
    bool waitFor(std::chrono::milliseconds bound);
    int following() const { return int(m_followed.size()); }

private:
    struct Followed {
        QString path;
        QByteArray queue;
        QList<JournalJob> jobs;
        int pages = 0;
    };
    // The follower's events for jobs an earlier run handed over, apart from the run's own.
    class ResumedJobs : public QObject {
    public:
        explicit ResumedJobs(DocumentRunner& runner) : m_runner(runner) {}
        bool event(QEvent* event) override;

    private:
        DocumentRunner& m_runner;
    };

    // One run: its documents' keys by the run's queue index, and the worker that posts to it.
    class Run : public QObject {
    public:
        // A child of the runner, so one whose deletion is still pending goes with it.
        Run(DocumentRunner& runner, QList<qint64> runKeys);
        ~Run() override;
        bool event(QEvent* event) override;

        std::unique_ptr<PrintWorker> worker;
        QList<qint64> keys;
        bool handingOver = true;

    private:
        DocumentRunner& m_runner;
    };

    void progress(Run& run, const PrintProgressEvent& progress);
    void finishRun(Run* run);
    void handedOver(qint64 key, const QString& path, const DocumentOutcome& outcome);
    FinalOutcome finalOf(qint64 key, const DocumentOutcome& outcome);
    FinalOutcome confirmed(const Followed& followed, const DocumentOutcome& ended) const;

    std::vector<std::unique_ptr<Run>> m_runs; // in the order they started
    ResumedJobs m_resumed;
    std::unique_ptr<JobFollower> m_follower; // jobs of earlier runs
    QHash<qint64, Followed> m_followed;
};
