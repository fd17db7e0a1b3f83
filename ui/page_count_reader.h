#pragma once
// Counts the pages of the list's documents in the background, one after another, at the batch's low
// priority, so the window never waits for a document to open. Counts arrive as signals in the order asked.

#include "engine/common/stop_request.h"

#include <QObject>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class PageCountReader : public QObject {
    Q_OBJECT
public:
    explicit PageCountReader(QObject* parent = nullptr);
    // Stops the count under way (a render process ends at once on a stop) and waits for the thread.
    ~PageCountReader() override;

    // Adds documents to count after those already asked for.
    void request(const QStringList& paths);

    // The longest one document may take to open.
    static constexpr std::chrono::seconds kOpenBound{20};

signals:
    // pages -1: the document could not be opened.
    void pagesCounted(const QString& path, int pages);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QString> m_queue;
    StopRequest m_stop;
    std::thread m_thread;
};
