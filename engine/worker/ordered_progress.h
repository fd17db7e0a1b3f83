#pragma once
// Progress events of documents worked on side by side, posted in queue order: the events of a later
// document are held until every earlier document is done, so receivers see one document after another.

#include "engine/batch/print_job.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

class OrderedProgress {
public:
    // receiver: where events go (none when null). Document `first` is current from the start.
    explicit OrderedProgress(QObject* receiver, int first = 0);
    OrderedProgress(const OrderedProgress&) = delete;
    OrderedProgress& operator=(const OrderedProgress&) = delete;

    // An event of document event->index: posted now when that document is current, else held. Safe from
    // any thread.
    void post(PrintProgressEvent* event);
    // Posts `done` (when not null) for the current document and makes `next` current, posting what it holds
    // first. Events held for documents that never become current are dropped.
    void finish(PrintProgressEvent* done, int next);

private:
    void send(PrintProgressEvent* event);

    QObject* const m_receiver;
    std::mutex m_mutex;
    int m_current;
    std::map<int, std::vector<std::unique_ptr<PrintProgressEvent>>> m_held;
};

// Posts one event to the receiver, or deletes it when there is none.
void PostProgress(QObject* receiver, PrintProgressEvent* event);
