#include "engine/worker/document_pipeline.h"
#include "tests/print_support/progress_trace.h"

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using Kind = PrintProgressEvent::Kind;

// What the stages did, in the order they did it, with a way to wait for a step of the other stage.
class Log {
public:
    void add(const QString& step) {
        const std::lock_guard lock(m_mutex);
        m_steps << step;
        m_changed.notify_all();
    }
    // Waits (up to `bound`) for the step; false when it never came.
    bool waitFor(const QString& step, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_steps.contains(step); });
    }
    QStringList steps() {
        const std::lock_guard lock(m_mutex);
        return m_steps;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_steps;
};

QStringList only(const QStringList& steps, QChar stage) {
    QStringList kept;
    for (const QString& step : steps)
        if (step.startsWith(stage))
            kept << step;
    return kept;
}

} // namespace

// Document 1 renders while document 0 prints, yet printing goes one document after another in queue
// order, each in a place the other document in flight is not using, and the events come document by
// document.
TEST(DocumentPipelineTest, NextDocumentRendersWhileThisOnePrintsInQueueOrder) {
    ProgressTrace collector;
    Log log;
    int inPlace[2] = {-1, -1};
    bool placeShared = false;
    {
        OrderedProgress progress(&collector);
        RunDocumentPipeline(
            4,
            [&](int index, int slot, OrderedProgress& to) {
                log.add(QStringLiteral("r%1").arg(index));
                placeShared = placeShared || inPlace[slot] != -1;
                inPlace[slot] = index;
                to.post(new PrintProgressEvent(Kind::PageDone, index, QString()));
            },
            [&](int index, int slot) {
                log.add(QStringLiteral("p%1").arg(index));
                // Held until the next document has started rendering (both stages at work at once), then
                // a while longer, for a print of the next document that started too early to show.
                if (index == 0) {
                    EXPECT_TRUE(log.waitFor(QStringLiteral("r1")));
                    log.waitFor(QStringLiteral("p1"), std::chrono::milliseconds(200));
                }
                EXPECT_EQ(inPlace[slot], index);
                inPlace[slot] = -1;
                log.add(QStringLiteral("p%1 done").arg(index));
                return new PrintProgressEvent(Kind::DocumentDone, index, QString());
            },
            progress, nullptr);
    }
    QCoreApplication::sendPostedEvents(&collector);
    EXPECT_FALSE(placeShared);
    EXPECT_EQ(only(log.steps(), QLatin1Char('p')),
              (QStringList{"p0", "p0 done", "p1", "p1 done", "p2", "p2 done", "p3", "p3 done"}));
    EXPECT_EQ(collector.seen, (QStringList{"P0", "D0", "P1", "D1", "P2", "D2", "P3", "D3"}));
}

// A stop while document 0 prints: document 1, rendered meanwhile, is neither printed nor seen, and no
// document after it starts.
TEST(DocumentPipelineTest, StopLeavesTheDocumentsAfterTheCurrentOneUntried) {
    ProgressTrace collector;
    Log log;
    StopRequest stop;
    {
        OrderedProgress progress(&collector);
        RunDocumentPipeline(
            4,
            [&](int index, int, OrderedProgress& to) {
                log.add(QStringLiteral("r%1").arg(index));
                to.post(new PrintProgressEvent(Kind::PageDone, index, QString()));
            },
            [&](int index, int) {
                log.add(QStringLiteral("p%1").arg(index));
                EXPECT_TRUE(log.waitFor(QStringLiteral("r1")));
                stop.request();
                return new PrintProgressEvent(Kind::DocumentDone, index, QString());
            },
            progress, &stop);
    }
    QCoreApplication::sendPostedEvents(&collector);
    QStringList steps = log.steps();
    steps.sort();
    EXPECT_EQ(steps, (QStringList{"p0", "r0", "r1"}));
    EXPECT_EQ(collector.seen, (QStringList{"P0", "D0"}));
}
