// A row whose document printed only in part: it says so, with which pages, in the row and the exported
// report, and printing it again sends only the pages that are missing.

#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"
#include "ui/window_texts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Generous: the machine may be loaded. The batch's end ends the wait long before.
constexpr int kBatchBoundMs = 600000;

// The rows are done: none waits for its batch or at the printer.
bool Settled(const DialogFixture& f) {
    if (f.dialog->batchRunning())
        return false;
    for (const QString& status : f.statuses()) {
        if (status == WindowTexts::kWaiting || status.startsWith(WindowTexts::kWaitingForPrinter))
            return false;
    }
    return true;
}

// Documents the printer received after the first `before`, once there are `count` of them (up to 120 s).
// The test printer puts them out last page first: what was sent is read from the print server.
QStringList ReceivedAfter(qsizetype before, qsizetype count) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const QStringList received = ReceivedDocuments();
        if (received.size() >= before + count)
            return received.mid(before);
        QThread::msleep(100);
    }
    return {};
}

// How many pages a PDF has.
qsizetype PageCount(const QString& document) {
    return qsizetype(InspectPdf(document, 0).size());
}

} // namespace

// Page 2 of 3 cannot be drawn: page 1 prints and the row reads 部分打印, naming both in its tooltip; pages 2
// to 3 become its ticket, shown as such, and once the document is mended 重试失败的文档 prints them alone.
TEST(PartlyPrintedRow, ReadsPartlyPrintedAndRetriesOnlyTheMissingPages) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir folder;
    const QString document = QDir(folder.path()).filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(QFile::copy(FixturePath(QStringLiteral("broken-second-page.pdf")), document));
    const QString mended = FixturePath(QStringLiteral("three-pages.pdf"));
    const qsizetype before = ReceivedDocuments().size();
    const int lastJob = LastJobId();

    DialogFixture f;
    f.dialog->show();
    f.dialog->AddDocumentRows({document});
    auto* printer = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    printer->setCurrentIndex(printer->findText(TestPrinterName()));
    ASSERT_GE(printer->currentIndex(), 0);

    f.dialog->OnStart();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Settled(f); }, kBatchBoundMs))
        << f.statuses().join(", ").toStdString();
    const DocumentListModel& list = f.dialog->documentList();
    EXPECT_EQ(list.state(0), RowState::PartlyPrinted);
    EXPECT_EQ(list.status(0), QStringLiteral("部分打印"));
    EXPECT_TRUE(list.toolTip(0).startsWith(QStringLiteral("部分打印：第 1 页已打印，第 2 至 3 页失败")))
        << list.toolTip(0).toStdString();
    EXPECT_TRUE(list.toolTip(0).endsWith(QStringLiteral("\n再次打印时只打印第 2 至 3 页")))
        << list.toolTip(0).toStdString();
    EXPECT_NE(list.data(list.index(0, DocumentListModel::StatusColumn), Qt::ForegroundRole),
              list.data(list.index(0, DocumentListModel::PathColumn), Qt::ForegroundRole));
    ASSERT_TRUE(list.ticket(0));
    EXPECT_EQ(list.ticket(0)->pages, (PageSelection{QStringLiteral("2-3"), PageSubset::All, false}));
    EXPECT_TRUE(list.data(list.index(0, DocumentListModel::PathColumn), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("第 2-3 页")));
    EXPECT_EQ(f.dialog->batchSummary(), QStringLiteral("完成 0 个，失败 0 个，部分打印 1 个"));
    // The exported report says it alike.
    const QString reportFile = QDir(folder.path()).filePath(QStringLiteral("report.json"));
    f.prompts->reportFileToChoose = reportFile;
    f.prompts->reportFormat = ReportFormat::Json;
    for (QAction* action : f.dialog->contextMenu()->actions()) {
        if (action->text() == QStringLiteral("导出报告…"))
            action->trigger();
    }
    QFile report(reportFile);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QJsonObject row = QJsonDocument::fromJson(report.readAll()).array().at(0).toObject();
    EXPECT_EQ(row["outcome"].toString(), QStringLiteral("partly_printed"));
    EXPECT_EQ(row["outcome_text"].toString(), QStringLiteral("部分打印"));
    EXPECT_TRUE(row["reason"].toString().startsWith(QStringLiteral("部分打印：第 1 页已打印")));
    EXPECT_EQ(row["printed_pages"].toArray(), (QJsonArray{1}));
    EXPECT_EQ(row["failed_pages"].toArray(), (QJsonArray{2, 3}));
    const QStringList first = ReceivedAfter(before, 1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(PageCount(first[0]), 1);
    std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(PagesShown({SentDocument(jobs[0].id)}, mended), std::vector<int>({1}));

    ASSERT_TRUE(QFile::remove(document));
    ASSERT_TRUE(QFile::copy(mended, document));
    f.dialog->OnRetryFailed();
    ASSERT_TRUE(f.dialog->batchRunning());
    ASSERT_TRUE(ProcessEventsUntil([&] { return Settled(f); }, kBatchBoundMs))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(list.status(0), WindowTexts::kDone) << list.toolTip(0).toStdString();
    const QStringList both = ReceivedAfter(before, 2);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(PageCount(both[1]), 2);
    jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(PagesShown({SentDocument(jobs[1].id)}, mended), std::vector<int>({2, 3}));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.dialog->workerAlive(); }, 10000));
}
