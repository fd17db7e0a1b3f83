#include "engine/worker/ordered_progress.h"
#include "tests/print_support/progress_trace.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

namespace {

using Kind = PrintProgressEvent::Kind;

PrintProgressEvent* page(int index, int pagesDone) {
    auto* event = new PrintProgressEvent(Kind::PageDone, index, QString());
    event->pagesDone = pagesDone;
    return event;
}

PrintProgressEvent* done(int index) {
    return new PrintProgressEvent(Kind::DocumentDone, index, QString());
}

} // namespace

// A later document's events wait for the earlier document's end and then come in the order they were
// made; a document that never becomes current is never seen.
TEST(OrderedProgressTest, LaterDocumentsWaitForTheEarlierOnes) {
    ProgressTrace collector(true);
    {
        OrderedProgress progress(&collector);
        progress.post(page(0, 0));
        progress.post(page(1, 0));
        progress.post(page(1, 1));
        progress.post(page(0, 1));
        progress.post(page(2, 0));
        progress.finish(done(0), 1);
        progress.post(page(1, 2));
        progress.finish(done(1), -1);
        progress.post(page(2, 1));
    }
    QCoreApplication::sendPostedEvents(&collector);
    EXPECT_EQ(collector.seen, (QStringList{"P0.0", "P0.1", "D0.0", "P1.0", "P1.1", "P1.2", "D1.0"}));
}
