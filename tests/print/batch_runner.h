#pragma once
// Runs one batch through PrintWorkerProc on a thread of its own (as the window does) and records every
// progress event it posts, in order.

#include "engine/print_job.h"

#include <QStringList>
#include <vector>

struct RecordedEvent {
    PrintProgressEvent::Kind kind;
    int index = 0;
    QString documentPath;
    int pagesDone = 0;
    int pageCount = 0;
    DocumentOutcome outcome;
};

// Fills the globals, runs the batch, and waits (up to 5 minutes) for its BatchDone event.
std::vector<RecordedEvent> RunBatch(const QStringList& queue, const PrintSettings& settings);

// The DocumentDone outcomes of a recorded batch, in order.
std::vector<DocumentOutcome> Outcomes(const std::vector<RecordedEvent>& events);
