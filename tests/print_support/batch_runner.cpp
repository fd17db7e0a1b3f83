/*
 * Runs a batch on a worker thread and turns the events it posts into a list the tests can check.
 * The recorder lives on the calling thread, so events reach it only while that thread processes
 * its event queue; the optional hook runs there too and may stop the worker. The waiting loop ends
 * once the batch is reported done or its time limit passes.
 */
#include "batch_runner.h"

#include "engine/worker/print_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>
#include <map>

namespace {

class Recorder : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<PrintProgressEvent*>(event);
        events.push_back({progress->kind, progress->index, progress->documentPath, progress->pagesDone,
                          progress->pageCount, progress->outcome, progress->totals});
        if (progress->kind == PrintProgressEvent::Kind::BatchDone)
            finished = true;
        if (onEvent && worker)
            onEvent(events.back(), *worker);
        return true;
    }
    std::vector<RecordedEvent> events;
    bool finished = false;
    EventHook onEvent;
    PrintWorker* worker = nullptr;
};

std::vector<RecordedEvent> runBatch(const Batch& batch, const EventHook& onEvent, WorkerPriority priority,
                                    std::optional<std::chrono::milliseconds> stopAfter) {
    Recorder recorder;
    recorder.onEvent = onEvent;
    // A thread of its own also gives the worker fresh print-system connection settings (CUPS keeps them
    // per thread), so a test can point it at another server.
    PrintWorker worker(batch, &recorder, priority);
    recorder.worker = &worker;
    worker.start();
    // The timer fires only from the event processing below, on this thread.
    if (stopAfter)
        QTimer::singleShot(*stopAfter, &recorder, [&worker] { worker.requestStop(); });
    QElapsedTimer clock;
    clock.start();
    while (!recorder.finished && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.waitFor(std::chrono::minutes(5));
    // Delivers what was posted after the loop last looked, so late events are still recorded when
    // the loop ran out of time.
    QCoreApplication::sendPostedEvents(&recorder);
    // A member is not moved implicitly on return; without this the list would be copied.
    return std::move(recorder.events);
}

} // namespace

std::vector<RecordedEvent> RunBatch(const Batch& batch, const EventHook& onEvent, WorkerPriority priority) {
    return runBatch(batch, onEvent, priority, std::nullopt);
}

std::vector<RecordedEvent> RunBatchStoppedAfter(const Batch& batch, std::chrono::milliseconds after) {
    return runBatch(batch, {}, WorkerPriority::Background, after);
}

std::vector<DocumentOutcome> Outcomes(const std::vector<RecordedEvent>& events) {
    // Keyed by queue index, so documents finishing as 2, 0, 1 come out as 0, 1, 2; for a repeated
    // index the first outcome is kept.
    std::map<int, DocumentOutcome> byIndex;
    for (const RecordedEvent& event : events) {
        if (event.kind == PrintProgressEvent::Kind::DocumentDone)
            byIndex.emplace(event.index, event.outcome);
    }
    std::vector<DocumentOutcome> outcomes;
    for (const auto& [index, outcome] : byIndex)
        outcomes.push_back(outcome);
    return outcomes;
}
