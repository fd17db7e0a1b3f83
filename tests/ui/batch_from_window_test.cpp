#include "dialog_fixture.h"
#include "engine/batch/batch.h"
#include "res/dialog_templates.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>

namespace {

constexpr int kBatchControls[] = {ControlId::kAddFiles, ControlId::kRemoveFile, ControlId::kClearList,
                                  ControlId::kAddFolder, ControlId::kCopies};

// Generous: the machine may be loaded. The batch's end event ends the wait long before.
constexpr int kBatchBoundMs = 600000;

struct Job {
    int id;
    QString title;
};

// Jobs of the test printer above a job id, oldest first.
std::vector<Job> JobsAfter(int afterId) {
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, TestPrinterName().toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> found;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id > afterId)
            found.push_back({jobs[i].id, QString::fromUtf8(jobs[i].title)});
    }
    cupsFreeJobs(count, jobs);
    std::sort(found.begin(), found.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return found;
}

int LastJobId() {
    const std::vector<Job> jobs = JobsAfter(0);
    return jobs.empty() ? 0 : jobs.back().id;
}

void Select(QWidget* combo, const QString& text) {
    auto* box = static_cast<QComboBox*>(combo);
    box->setCurrentIndex(box->findText(text));
    ASSERT_GE(box->currentIndex(), 0) << text.toStdString();
}

// The first row's document has a page done and is still under way.
bool FirstRowUnderWay(const DialogFixture& f) {
    const QString status = f.statuses().value(0);
    return status.startsWith("正在处理 ") && !status.startsWith("正在处理 0/");
}

QAbstractButton* StartButton(const DialogFixture& f) {
    return static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart));
}

// The printer box's entry for the built-in PDF destination.
void SelectPdfDestination(const DialogFixture& f) {
    auto* box = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    box->setCurrentIndex(box->findData(WindowTexts::kPdfDestinationEntry));
    ASSERT_GE(box->currentIndex(), 0);
}

} // namespace

TEST(BatchFromWindow, ThreeDocumentsOneDamagedEndToEnd) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString good = FixturePath("two-pages.pdf");
    const QString damaged = FixturePath("random.pdf");
    const QString landscape = FixturePath("landscape.pdf");
    const int lastJob = LastJobId();

    DialogFixture f;
    f.dialog->show();
    f.dialog->AddDocumentRows({landscape, damaged, good});
    ASSERT_EQ(f.rows(), QStringList({good, damaged, landscape}));
    f.dialog->documentList().setState(0, RowState::Done); // from an earlier batch
    Select(f.dialog->GetDlgItem(ControlId::kPrinter), TestPrinterName());
    Select(f.dialog->GetDlgItem(ControlId::kCopies), "2");
    Select(f.dialog->GetDlgItem(ControlId::kOrientation), "横向");

    // The order in which rows reach their final status.
    QStringList finished;
    QObject::connect(&f.dialog->documentList(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& top, const QModelIndex& bottom) {
                         for (int row = top.row(); row <= bottom.row(); ++row) {
                             const QString status = f.dialog->documentList().status(row);
                             // The batch is done with a row once it fails or waits at the printer.
                             const QString path = f.dialog->documentList().path(row);
                             if ((status == "失败" || status.startsWith(WindowTexts::kWaitingForPrinter)) &&
                                 !finished.contains(path))
                                 finished << path;
                         }
                     });

    // "否": every document, the finished one too.
    f.prompts->answers = {DialogPrompts::Answer::No};
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    EXPECT_EQ(f.prompts->asked,
              QList<ScriptedPrompts::Message>(
                  {{"列表中有 1 个文档已完成。只打印未完成的文档？", DialogPrompts::Buttons::YesNoCancel}}));
    f.prompts->asked.clear();
    EXPECT_EQ(f.statuses(), QStringList(3, "待处理"));
    for (int id : kBatchControls)
        EXPECT_FALSE(f.dialog->GetDlgItem(id)->isEnabled()) << id;
    for (int id :
         {ControlId::kOrientation, ControlId::kPrinter, ControlId::kAboutUs, ControlId::kVisitWebSite})
        EXPECT_TRUE(f.dialog->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(f.dialog->busyTimer().isActive());
    EXPECT_EQ(f.dialog->busyTimer().interval(), 1000);
    const Batch* batch = f.dialog->currentBatch();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->documents, QStringList({good, damaged, landscape}));
    EXPECT_EQ(batch->ticket.copies, 2);
    EXPECT_EQ(batch->orientation, Orientation::Landscape);
    EXPECT_EQ(batch->destination, PrintDestination::Queue(TestPrinterName()));
    EXPECT_EQ(StartButton(f)->text(), "停止");

    // Leaving is asked for and refused; a drop during the batch gets a row of its own that stays waiting.
    f.dialog->reject();
    EXPECT_TRUE(f.dialog->isVisible());
    f.dialog->AddDocumentRow(FixturePath("dropped.pdf"));

    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(StartButton(f)->text(), "开始转换");
    // The printed documents wait at the printer until the print system says their jobs are done.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().filter(WindowTexts::kWaitingForPrinter).isEmpty(); }, kBatchBoundMs))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.statuses(), QStringList({"待处理", "完成", "失败", "完成"}));
    // The summary covers the whole list: the row dropped meanwhile is still to be printed.
    EXPECT_EQ(f.dialog->batchSummary(), "完成 2 个，失败 1 个，待处理 1 个");
    EXPECT_EQ(finished, QStringList({good, damaged, landscape}));
    EXPECT_FALSE(f.dialog->documentList().toolTip(2).isEmpty());
    EXPECT_TRUE(f.dialog->documentList().toolTip(1).isEmpty());
    for (int id : kBatchControls)
        EXPECT_TRUE(f.dialog->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_FALSE(f.dialog->busyTimer().isActive());
    EXPECT_EQ(f.dialog->shownBusyPhase(), 0);

    // Two printed documents, two copies each, one job per copy.
    const std::vector<Job> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 4u);
    for (const Job& job : jobs)
        EXPECT_EQ(job.title, QStringLiteral("Print Window"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.dialog->workerAlive(); }, 10000));
}

// Leaving during a batch asks first; "是" stops the batch, and the window closes when the batch's end
// arrives, its event loop running meanwhile.
TEST(BatchFromWindow, LeavingDuringBatchStopsItWithinTheBound) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->show();
    f.dialog->AddDocumentRows({FixturePath("two-pages.pdf"), FixturePath("sixty-pages.pdf")});
    ASSERT_EQ(f.rows().first(), FixturePath("sixty-pages.pdf")); // new rows go on top
    SelectPdfDestination(f);
    f.dialog->OnStart();
    ASSERT_TRUE(f.dialog->batchRunning());
    ASSERT_TRUE(ProcessEventsUntil([&] { return FirstRowUnderWay(f); }, kBatchBoundMs));

    int leavingSignals = 0;
    QObject::connect(f.dialog.get(), &CTarnwickDlg::leaving, [&] { ++leavingSignals; });
    f.prompts->answers = {DialogPrompts::Answer::Yes};
    f.dialog->close();
    EXPECT_EQ(f.prompts->asked,
              QList<ScriptedPrompts::Message>({{"您确定要退出吗 ?", DialogPrompts::Buttons::YesNo}}));
    EXPECT_EQ(leavingSignals, 1);
    EXPECT_EQ(StartButton(f)->text(), "正在停止…");
    // Asked once: closing again while it winds down neither asks nor leaves twice.
    f.dialog->close();
    EXPECT_EQ(f.prompts->asked.size(), 1);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.dialog->isVisible(); }, kBatchBoundMs));
    EXPECT_EQ(leavingSignals, 1);
    // How long that takes is measured by ui_bench; here: it stops, and nothing of it was written.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.dialog->workerAlive(); }, kBatchBoundMs));
    EXPECT_TRUE(QDir(output.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// While a batch runs the start button reads "停止" and stops it without a question: the document under way
// ends "已停止" with how far it got, the rows after it go back to waiting, and the button reads
// "开始转换" again.
TEST(BatchFromWindow, StopButtonStopsTheBatch) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->show();
    const QString sixty = FixturePath("sixty-pages.pdf");
    f.dialog->AddDocumentRows({FixturePath("two-pages.xps"), FixturePath("two-pages.pdf"), sixty});
    ASSERT_EQ(f.rows().first(), sixty);
    SelectPdfDestination(f);
    StartButton(f)->click();
    ASSERT_NE(f.dialog->currentBatch(), nullptr);
    EXPECT_EQ(f.dialog->currentBatch()->destination, PrintDestination::PdfFolder());
    EXPECT_EQ(StartButton(f)->text(), "停止");
    EXPECT_TRUE(StartButton(f)->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return FirstRowUnderWay(f); }, kBatchBoundMs))
        << f.statuses().join(", ").toStdString();

    // Until the batch's end arrives the window says it is stopping, and a second press changes nothing.
    StartButton(f)->click();
    EXPECT_TRUE(f.dialog->stopping());
    EXPECT_EQ(StartButton(f)->text(), "正在停止…");
    EXPECT_FALSE(StartButton(f)->isEnabled());
    f.dialog->OnStart();
    EXPECT_TRUE(f.dialog->batchRunning());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    EXPECT_FALSE(f.dialog->stopping());
    EXPECT_TRUE(StartButton(f)->isEnabled());
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    EXPECT_EQ(f.statuses(), QStringList({"已停止", "待处理", "待处理"}));
    EXPECT_TRUE(f.dialog->documentList().toolTip(0).startsWith("已停止：已处理 "))
        << f.dialog->documentList().toolTip(0).toStdString();
    EXPECT_EQ(StartButton(f)->text(), "开始转换");
    EXPECT_TRUE(f.dialog->batchSummary().startsWith("完成 0 个，失败 0 个，已停止"))
        << f.dialog->batchSummary().toStdString();
    EXPECT_TRUE(QDir(output.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}
