// The job follower against the private print server's queues: one that prints, one the tests stop and
// start again (Stalled), and one whose printer is never there (Unplugged).
#include "engine/followup/job_follower.h"
#include "platform/spooler.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <map>

namespace {

// What the follower said of each document, by queue index.
class FollowerEvents : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<PrintProgressEvent*>(event);
        if (progress->kind == PrintProgressEvent::Kind::JobsWaiting)
            waiting[progress->index] = {progress->printerSays, progress->printerMessage};
        else if (progress->kind == PrintProgressEvent::Kind::DocumentDone)
            ended[progress->index] = progress->outcome;
        return true;
    }

    std::map<int, std::pair<QString, QString>> waiting;
    std::map<int, DocumentOutcome> ended;
};

bool Within(int timeoutMs, const std::function<bool()>& condition) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

class JobFollowerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!PrintServerAvailable())
            GTEST_SKIP() << "no private print server";
        m_job = FixturePath(QStringLiteral("two-pages.pdf"));
    }
    void TearDown() override {
        RunServerTool(QStringLiteral("cancel"), {QStringLiteral("-a"), StalledPrinterName()});
        RunServerTool(QStringLiteral("cancel"), {QStringLiteral("-a"), UnpluggedPrinterName()});
        RunServerTool(QStringLiteral("cupsenable"), {StalledPrinterName()});
    }

    // Copies handed to the queue as the batch hands them over: the outcome the follower gets.
    DocumentOutcome submitted(const QString& queue, int copies) {
        DocumentOutcome outcome;
        outcome.copiesRequested = copies;
        const Spooler spooler;
        for (int copy = 0; copy < copies; ++copy) {
            const SpoolResult sent =
                spooler.submitPdf(PrintDestination::Queue(queue), QStringLiteral("Print Window"), m_job,
                                  Orientation::Portrait, QStringLiteral("job.pdf"));
            EXPECT_TRUE(sent.accepted) << sent.message.toStdString();
            outcome.jobIds << sent.jobId;
            if (!sent.jobUuid.isEmpty())
                outcome.jobUuids.insert(sent.jobId, sent.jobUuid);
            ++outcome.copiesAccepted;
        }
        outcome.queue = queue.toUtf8();
        return outcome;
    }

    static void stopQueue() {
        ASSERT_TRUE(RunServerTool(QStringLiteral("cupsdisable"),
                                  {QStringLiteral("-r"), QStringLiteral("paper jam"), StalledPrinterName()}));
    }

    QString m_job;
    FollowerEvents m_events;
};

} // namespace

TEST_F(JobFollowerTest, CompletedJobsMakeThePrintedOutcome) {
    JobFollower follower(&m_events);
    follower.follow(0, QStringLiteral("a.pdf"), submitted(TestPrinterName(), 2));
    ASSERT_TRUE(Within(60000, [&] { return m_events.ended.contains(0); }));
    EXPECT_TRUE(m_events.ended[0].printed()) << m_events.ended[0].reason().toStdString();
    EXPECT_EQ(follower.waitingJobs(), 0);
}

// A stopped queue holds the jobs: the document waits, saying why, and prints once the queue goes on.
TEST_F(JobFollowerTest, StoppedQueueWaitsWithItsReasonUntilItGoesOn) {
    stopQueue();
    JobFollower follower(&m_events);
    follower.follow(0, QStringLiteral("a.pdf"), submitted(StalledPrinterName(), 1));
    ASSERT_TRUE(Within(10000, [&] { return m_events.waiting.contains(0); }));
    EXPECT_EQ(m_events.waiting[0].first, QStringLiteral("打印队列已暂停"));
    EXPECT_EQ(m_events.waiting[0].second, QStringLiteral("paper jam"));
    EXPECT_FALSE(Within(1500, [&] { return m_events.ended.contains(0); }));
    EXPECT_EQ(follower.waitingJobs(), 1);

    ASSERT_TRUE(RunServerTool(QStringLiteral("cupsenable"), {StalledPrinterName()}));
    ASSERT_TRUE(Within(60000, [&] { return m_events.ended.contains(0); }));
    EXPECT_TRUE(m_events.ended[0].printed()) << m_events.ended[0].reason().toStdString();
}

// Someone else cancels the second copy: the document failed, naming that copy.
TEST_F(JobFollowerTest, CopyCancelledElsewhereFailsTheDocument) {
    stopQueue();
    JobFollower follower(&m_events);
    const DocumentOutcome outcome = submitted(StalledPrinterName(), 2);
    follower.follow(0, QStringLiteral("a.pdf"), outcome);
    ASSERT_EQ(
        cupsCancelJob2(CUPS_HTTP_DEFAULT, StalledPrinterName().toUtf8().constData(), outcome.jobIds[1], 0),
        IPP_STATUS_OK);
    ASSERT_TRUE(RunServerTool(QStringLiteral("cupsenable"), {StalledPrinterName()}));
    ASSERT_TRUE(Within(60000, [&] { return m_events.ended.contains(0); }));
    const DocumentOutcome& ended = m_events.ended[0];
    EXPECT_EQ(ended.kind, OutcomeKind::JobCanceled);
    EXPECT_EQ(ended.failedCopy, 2);
    EXPECT_TRUE(ended.reason().startsWith(QStringLiteral("第 2 份已被取消"))) << ended.reason().toStdString();
}

// A stop withdraws the jobs it follows, and only those: another job in the same queue stays.
TEST_F(JobFollowerTest, CancellingWithdrawsOnlyTheFollowedJobs) {
    stopQueue();
    JobFollower follower(&m_events);
    follower.follow(0, QStringLiteral("a.pdf"), submitted(StalledPrinterName(), 2));
    const int someoneElses = submitted(StalledPrinterName(), 1).jobIds[0];
    follower.cancelAll();
    ASSERT_TRUE(Within(10000, [&] { return m_events.ended.contains(0); }));
    EXPECT_EQ(m_events.ended[0].kind, OutcomeKind::Stopped);
    EXPECT_EQ(m_events.ended[0].reason(), QStringLiteral("已停止：已取消 2 份"));

    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, StalledPrinterName().toUtf8().constData(), 0,
                                   CUPS_WHICHJOBS_ACTIVE);
    std::vector<int> active;
    for (int i = 0; i < count; ++i)
        active.push_back(jobs[i].id);
    cupsFreeJobs(count, jobs);
    EXPECT_EQ(active, std::vector<int>{someoneElses});
}

// A printer that never answers leaves the jobs waiting, and the document says so in Chinese.
TEST_F(JobFollowerTest, UnreachablePrinterKeepsTheDocumentWaiting) {
    JobFollower follower(&m_events);
    follower.follow(0, QStringLiteral("a.pdf"), submitted(UnpluggedPrinterName(), 1));
    ASSERT_TRUE(Within(30000, [&] {
        return m_events.waiting.contains(0) && m_events.waiting[0].first == QStringLiteral("无法连接打印机");
    })) << (m_events.waiting.contains(0) ? m_events.waiting[0].first.toStdString() : "no event");
    EXPECT_FALSE(m_events.ended.contains(0));
}

// A queue deleted while the document's jobs wait in it takes them along: the document fails saying so.
TEST_F(JobFollowerTest, DeletedQueueFailsItsDocuments) {
    ASSERT_TRUE(RunServerTool(QStringLiteral("lpadmin"),
                              {QStringLiteral("-p"), QStringLiteral("Doomed"), QStringLiteral("-E"),
                               QStringLiteral("-v"), QStringLiteral("ipp://127.0.0.1:9/ipp/print")}));
    ASSERT_TRUE(RunServerTool(QStringLiteral("cupsdisable"), {QStringLiteral("Doomed")}));
    JobFollower follower(&m_events);
    follower.follow(0, QStringLiteral("a.pdf"), submitted(QStringLiteral("Doomed"), 2));
    ASSERT_TRUE(Within(10000, [&] { return m_events.waiting.contains(0); }));
    ASSERT_TRUE(RunServerTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Doomed")}));
    ASSERT_TRUE(Within(10000, [&] { return m_events.ended.contains(0); }));
    const DocumentOutcome& ended = m_events.ended[0];
    EXPECT_EQ(ended.kind, OutcomeKind::PrinterDeleted);
    EXPECT_EQ(ended.reason(), QStringLiteral("打印机已被删除：“Doomed”"));
    EXPECT_EQ(ended.copiesFailed, 2);
}

namespace {

// The test's own print server, killed and started again on the same port; `clean` lets it write
// everything down first.
bool RestartServer(bool clean) {
    QProcess script;
    QStringList arguments{QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/print-server.sh"),
                          QStringLiteral("restart"), PrintServerRoot()};
    if (clean)
        arguments << QStringLiteral("clean");
    script.start(QStringLiteral("bash"), arguments);
    return script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

class RestartedServerTest : public JobFollowerTest {};

} // namespace

// A server restarted before the follower first asked forgot our waiting jobs and gave their ids to later
// jobs, which printed. Only the uuids our jobs were made with tell them apart: the document is unconfirmed,
// never printed, for the printer got none of it.
TEST_F(RestartedServerTest, JobsGivenOurIdsLeaveTheDocumentUnconfirmed) {
    // The queues are written down; the jobs to come will not be.
    ASSERT_TRUE(RestartServer(true));
    const DocumentOutcome ours = submitted(UnpluggedPrinterName(), 2);
    ASSERT_EQ(ours.jobIds.size(), 2);
    ASSERT_TRUE(RestartServer(false));
    const DocumentOutcome others = submitted(TestPrinterName(), 2);
    ASSERT_EQ(others.jobIds, ours.jobIds) << "the restarted server gave other ids";
    ASSERT_TRUE(WaitForJobs(0, 2));

    JobFollower follower(&m_events);
    follower.follow(0, QStringLiteral("a.pdf"), ours);
    ASSERT_TRUE(Within(60000, [&] { return m_events.ended.contains(0); }));
    const DocumentOutcome& ended = m_events.ended[0];
    EXPECT_EQ(ended.kind, OutcomeKind::Unconfirmed) << ended.reason().toStdString();
    EXPECT_EQ(ended.copiesPrinted, 0);
    EXPECT_EQ(ended.copiesUnconfirmed, 2);
}
