#pragma once
// Runs one batch through a PrintWorker (a thread of its own, as the window does) and records every progress
// event it posts, in order.

#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/worker/print_worker.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

struct RecordedEvent {
    PrintProgressEvent::Kind kind;
    int index = 0;
    QString documentPath;
    int pagesDone = 0;
    int pageCount = 0;
    DocumentOutcome outcome;
    BatchTotals totals;
};

// Called on the test's thread for each event as it arrives; may ask the worker to stop.
using EventHook = std::function<void(const RecordedEvent&, PrintWorker&)>;

// Runs the batch and waits (up to 5 minutes) for its BatchDone event.
std::vector<RecordedEvent> RunBatch(const Batch& batch, const EventHook& onEvent = {},
                                    WorkerPriority priority = WorkerPriority::Background);

// Runs the batch as RunBatch does and asks it to stop once `after` has passed since its start.
std::vector<RecordedEvent> RunBatchStoppedAfter(const Batch& batch, std::chrono::milliseconds after);

// The final (DocumentDone) outcomes of a recorded batch, in queue order.
std::vector<DocumentOutcome> Outcomes(const std::vector<RecordedEvent>& events);
