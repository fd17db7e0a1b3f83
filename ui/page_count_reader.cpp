/*
 * Counts document pages on one worker thread, which the first non-empty request starts. Paths are
 * appended under the mutex, taken from the front by the worker, and each count goes back through
 * this object's event queue as pagesCounted. Paths still queued at destruction are dropped.
 */
#include "ui/page_count_reader.h"

#include "engine/render_client/page_count.h"
#include "platform/sandboxed_child.h"
#include "platform/thread_priority.h"

PageCountReader::PageCountReader(QObject* parent) : QObject(parent) {}

PageCountReader::~PageCountReader() {
    {
        // The lock ends before the join, since the worker must retake the mutex to leave its wait.
        const std::lock_guard lock(m_mutex);
        m_stop.request();
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void PageCountReader::request(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const std::lock_guard lock(m_mutex);
    m_queue.insert(m_queue.end(), paths.begin(), paths.end());
    m_changed.notify_all();
    if (!m_thread.joinable()) {
        // From this thread, at its normal priority (see PrepareSandboxedChildren).
        PrepareSandboxedChildren();
        m_thread = std::thread([this] { run(); });
    }
}

void PageCountReader::run() {
    LowerThisThreadPriority();
    for (;;) {
        QString path;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop.requested() || !m_queue.empty(); });
            if (m_stop.requested())
                return;
            path = m_queue.front();
            m_queue.pop_front();
        }
        // Counted with the mutex free, so request never waits behind a document being opened.
        const std::optional<int> pages = CountDocumentPages(
            path, std::chrono::duration_cast<std::chrono::milliseconds>(kOpenBound), &m_stop);
        // A count cut short by the stop is not reported as -1.
        if (m_stop.requested())
            return;
        // Queued to this object: a call still pending when it goes dies with it.
        QMetaObject::invokeMethod(
            this, [this, path, count = pages.value_or(-1)] { emit pagesCounted(path, count); },
            Qt::QueuedConnection);
    }
}
