// The window's rows after their jobs are handed over: waiting at the printer with what it says, done only
// when the print system says so, withdrawn by a stop.
#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/support/test_paths.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int kBoundMs = 120000;

bool RunTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, QStringList{QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER")} + arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The Stalled queue of the test server, stopped with a reason while this lives.
class StoppedQueue {
public:
    StoppedQueue() {
        ok = RunTool(QStringLiteral("cupsdisable"),
                     {QStringLiteral("-r"), QStringLiteral("paper jam"), StalledPrinterName()});
    }
    ~StoppedQueue() {
        RunTool(QStringLiteral("cancel"), {QStringLiteral("-a"), StalledPrinterName()});
        RunTool(QStringLiteral("cupsenable"), {StalledPrinterName()});
    }
    StoppedQueue(const StoppedQueue&) = delete;
    StoppedQueue& operator=(const StoppedQueue&) = delete;
    bool ok = false;
};

void StartOn(DialogFixture& f, const QString& printer) {
    auto* box = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    ASSERT_TRUE(ProcessEventsUntil([&] { return box->findText(printer) >= 0; }, 10000));
    box->setCurrentIndex(box->findText(printer));
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
}

// A one-document batch sent to the stopped Stalled queue, its end reached.
class JobsAtThePrinter : public testing::Test {
protected:
    void SetUp() override {
        if (!PrintServerAvailable())
            GTEST_SKIP() << "no private print server";
        ASSERT_TRUE(m_stopped.ok);
        f.dialog->show();
        f.dialog->AddDocumentRows({FixturePath("two-pages.pdf")});
        StartOn(f, StalledPrinterName());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBoundMs));
    }

    StoppedQueue m_stopped;
    DialogFixture f;
};

} // namespace

// A stopped queue: the row waits saying why, the summary counts it, and it reads 完成 once the queue goes on.
TEST_F(JobsAtThePrinter, RowWaitsWithTheReasonThenCompletes) {
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().value(0) == QStringLiteral("等待打印机：打印队列已暂停"); }, 10000))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.dialog->documentList().toolTip(0), QStringLiteral("打印队列已暂停\npaper jam"));
    EXPECT_EQ(f.dialog->batchSummary(), QStringLiteral("完成 0 个，失败 0 个，等待打印机 1 个"));

    ASSERT_TRUE(RunTool(QStringLiteral("cupsenable"), {StalledPrinterName()}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.statuses().value(0) == WindowTexts::kDone; }, kBoundMs))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.dialog->batchSummary(), QStringLiteral("完成 1 个，失败 0 个"));
}

// 取消打印 on a waiting row withdraws its jobs: the row reads 已停止.
TEST_F(JobsAtThePrinter, CancelPrintingWithdrawsTheRowsJobs) {
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().value(0).startsWith(WindowTexts::kWaitingForPrinter); }, 10000));
    f.dialog->PrepareRowMenu(0);
    f.dialog->OnCancelPrinting();
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.statuses().value(0) == WindowTexts::kStopped; }, 10000))
        << f.statuses().join(", ").toStdString();
}
