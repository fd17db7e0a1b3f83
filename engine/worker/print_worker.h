#pragma once
// The batch: renders and prints each document of one Batch in order on a thread of its own, posting
// PrintProgressEvent (WM_PRINT_PROGRESS) events to a receiver. The next document renders while this one's
// jobs are made and sent, yet jobs, events and outcomes come one document after another in queue order.
// A stop request, from any thread, ends it between pages and copies (a page being rendered and a copy
// being sent are cut short; a document not yet under way is not tried); every way out removes the
// batch's scratch folder. In the window its threads run at normal priority with nice 10.

#include "engine/batch/batch.h"
#include "engine/common/stop_request.h"
#include "engine/worker/followed_jobs.h"
#include "engine/worker/second_pass_gate.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class PageMemoryBudget;
class QObject;

// Whom a batch's threads yield to. The window's batch runs in the background so the window stays
// responsive; a command-line run keeps the priority its user started it with (`nice` lowers it).
enum class WorkerPriority { Background, AsStarted };

class PrintWorker {
public:
    // progressReceiver: where events go (none when null); it must outlive the worker's thread.
    PrintWorker(Batch batch, QObject* progressReceiver, WorkerPriority priority = WorkerPriority::Background);
    // Stops the batch and waits for its thread.
    ~PrintWorker();
    PrintWorker(const PrintWorker&) = delete;
    PrintWorker& operator=(const PrintWorker&) = delete;

    void start();
    // Safe from any thread, and from a signal-free context at any time; the batch ends soon after,
    // withdrawing its jobs that have not printed.
    void requestStop() { m_stop.request(); }
    // As requestStop, but the jobs handed over stay queued and are no longer followed.
    void leave() { m_stop.leave(); }
    bool stopRequested() const { return m_stop.requested(); }
    // The user's answer to TurnStack: the stack is back in the tray, the backs may go. Safe from any thread.
    void continueSecondPass() { m_secondPass.proceed(); }
    // The jobs the batch follows after handing them over.
    FollowedJobs& followedJobs() { return m_followed; }
    const FollowedJobs& followedJobs() const { return m_followed; }
    // Waits up to `bound` for the thread to return; true when it has (the thread is then joined).
    bool waitFor(std::chrono::milliseconds bound);
    // Started and not yet returned.
    bool running() const;
    const Batch& batch() const { return m_batch; }

private:
    const Batch m_batch;
    QObject* m_receiver;
    const WorkerPriority m_priority;
    StopRequest m_stop;
    FollowedJobs m_followed;
    SecondPassGate m_secondPass;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

// Runs the whole batch on the calling thread (the worker's thread, or a test's), its jobs followed to their
// end as the batch says (`followed` reaches them meanwhile). A batch asking for copies outside
// kMinCopies..kMaxCopies tries nothing: each document fails as CopiesOutOfRange, and the batch ends as any
// other, with its BatchDone event. Its pages share this machine's page memory budget
// (DefaultPageMemoryBudget), or the one given. Documents whose ticket asks for two-sided printing by hand
// go in two passes when the jobs are followed and `gate` is there to wait on for the user between them;
// otherwise they print one-sided.
void PrintBatch(const Batch& batch, QObject* progressReceiver, const StopRequest* stop = nullptr);
void PrintBatch(const Batch& batch, QObject* progressReceiver, const StopRequest* stop,
                PageMemoryBudget& memory, FollowedJobs* followed = nullptr, SecondPassGate* gate = nullptr);

// Deletes every file directly in the folder whose name ends in ".png" (any letter case); folders and
// other files stay.
void ClearScratchFolder(const QString& scratchFolder);
