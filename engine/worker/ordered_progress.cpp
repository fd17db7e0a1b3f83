/*
 * Each event goes either straight to the receiver's event queue or into a map under its document's
 * index. One mutex covers both that choice and the posting, so threads calling post and finish
 * cannot overtake each other.
 */
#include "engine/worker/ordered_progress.h"

#include <QCoreApplication>

void PostProgress(QObject* receiver, PrintProgressEvent* event) {
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

OrderedProgress::OrderedProgress(QObject* receiver, int first) : m_receiver(receiver), m_current(first) {}

void OrderedProgress::send(PrintProgressEvent* event) {
    PostProgress(m_receiver, event);
}

void OrderedProgress::post(PrintProgressEvent* event) {
    // Posting under the lock keeps this event behind a `finish` running on another thread.
    const std::lock_guard lock(m_mutex);
    if (event->index == m_current)
        send(event);
    else
        m_held[event->index].emplace_back(event);
}

void OrderedProgress::finish(PrintProgressEvent* done, int next) {
    const std::lock_guard lock(m_mutex);
    if (done)
        send(done);
    // A next of -1 matches no document, so events still held stay in the map and are deleted with
    // it.
    m_current = next;
    const auto held = m_held.find(next);
    if (held == m_held.end())
        return;
    for (std::unique_ptr<PrintProgressEvent>& event : held->second)
        send(event.release());
    m_held.erase(held);
}
