#include "dialog_fixture.h"
#include "engine/batch/print_job.h"
#include "res/dialog_templates.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

constexpr int kBatchControls[] = {ControlId::kAddFiles, ControlId::kRemoveFile, ControlId::kClearList,
                                  ControlId::kAddFolder, ControlId::kCopies};

void Post(CTarnwickDlg& dialog, PrintProgressEvent::Kind kind, const QString& path, int pagesDone = 0,
          int pageCount = 0, DocumentOutcome outcome = {}) {
    PrintProgressEvent event(kind, 0, path);
    event.pagesDone = pagesDone;
    event.pageCount = pageCount;
    event.outcome = std::move(outcome);
    QCoreApplication::sendEvent(&dialog, &event);
}

DocumentOutcome Printed(int pages) {
    DocumentOutcome outcome;
    outcome.pageCount = outcome.pagesRendered = pages;
    outcome.copiesRequested = outcome.copiesAccepted = 1;
    return outcome;
}

// The hand-over's end: the window's batch is over, its jobs may still be followed.
void PostEnd(CTarnwickDlg& dialog, const QString& outputFolder = {}) {
    PrintProgressEvent event(PrintProgressEvent::Kind::HandOverDone, -1, {});
    event.totals.outputFolder = outputFolder;
    QCoreApplication::sendEvent(&dialog, &event);
}

// Records the URLs the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

TEST(StartBatch, EmptyListIsRefusedAndNothingChanges) {
    DialogFixture f;
    f.dialog->OnStart();
    EXPECT_EQ(f.prompts->asked,
              QList<ScriptedPrompts::Message>({{"无可转换的文件", DialogPrompts::Buttons::Ok}}));
    for (int id : kBatchControls)
        EXPECT_TRUE(f.dialog->GetDlgItem(id)->isEnabled()) << id;
    EXPECT_FALSE(f.dialog->busyTimer().isActive());
    EXPECT_FALSE(f.dialog->batchRunning());
    EXPECT_FALSE(f.dialog->workerAlive());
}

TEST(BatchProgress, RowsFoundByTheirDocumentWhateverWasDroppedOnTop) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/q/c.pdf", "/q/b.pdf", "/q/a.pdf"});
    ASSERT_EQ(f.rows(), QStringList({"/q/a.pdf", "/q/b.pdf", "/q/c.pdf"}));

    Post(*f.dialog, PrintProgressEvent::Kind::PageDone, "/q/a.pdf", 3, 12);
    EXPECT_EQ(f.statuses(), QStringList({"正在处理 3/12", "待处理", "待处理"}));
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/a.pdf", 0, 0, Printed(12));

    // A drop during the batch puts a row on top; the next documents still mark their own rows.
    f.dialog->AddDocumentRow("/q/dropped.pdf");
    DocumentOutcome damaged;
    damaged.kind = OutcomeKind::CannotOpen;
    damaged.detail = "cannot open document";
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/b.pdf", 0, 0, damaged);
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/c.pdf", 0, 0, Printed(1));
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/removed.pdf", 0, 0, Printed(1));
    EXPECT_EQ(f.statuses(), QStringList({"待处理", "完成", "失败", "完成"}));
    const DocumentListModel& list = f.dialog->documentList();
    // The reason in Chinese, MuPDF's own words after it; the path's cell shows the whole path.
    EXPECT_EQ(list.toolTip(2),
              "无法打开文档：不是有效的 PDF 或 XPS 文档\n无法打开文档：cannot open document");
    EXPECT_EQ(list.data(list.index(2, 1), Qt::ToolTipRole).toString(), list.toolTip(2));
    EXPECT_EQ(list.data(list.index(2, 0), Qt::ToolTipRole).toString(), "/q/b.pdf");
    EXPECT_TRUE(list.toolTip(1).isEmpty());
}

TEST(BusyAnimation, PhasesStepAndRestartAfterEachDocument) {
    DialogFixture f;
    f.dialog->AddDocumentRow("/a.pdf");
    QList<int> shown;
    for (int tick = 0; tick < 5; ++tick) {
        f.dialog->OnBusyTimer();
        shown << f.dialog->shownBusyPhase();
    }
    EXPECT_EQ(shown, QList<int>({1, 2, 3, 1, 2}));
    // A finished document while phase 2 shows: the next tick lights the left square again.
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/a.pdf", 0, 0, Printed(1));
    f.dialog->OnBusyTimer();
    EXPECT_EQ(f.dialog->shownBusyPhase(), 1);
    // The end of the batch clears the area.
    Post(*f.dialog, PrintProgressEvent::Kind::HandOverDone, {});
    EXPECT_EQ(f.dialog->shownBusyPhase(), 0);
    EXPECT_EQ(f.dialog->busyPhase(), 0);
}

// A stopped document says so, with how far it got as its tooltip; the end of the batch sums the whole list
// up in the status area, row by row, and keeps it up to date as rows change.
TEST(BatchProgress, StoppedRowAndEndSummary) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/q/b.pdf", "/q/a.pdf"});
    DocumentOutcome stopped;
    stopped.kind = OutcomeKind::Stopped;
    stopped.pageCount = 12;
    stopped.pagesRendered = 4;
    Post(*f.dialog, PrintProgressEvent::Kind::PageDone, "/q/a.pdf", 0, 12);
    EXPECT_EQ(f.statuses(), QStringList({"正在处理 0/12", "待处理"}));
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/a.pdf", 0, 0, stopped);
    PostEnd(*f.dialog);
    EXPECT_EQ(f.statuses(), QStringList({"已停止", "待处理"}));
    EXPECT_EQ(f.dialog->documentList().toolTip(0), "已停止：已处理 4/12 页");
    EXPECT_EQ(f.dialog->batchSummary(), "完成 0 个，失败 0 个，已停止 1 个，待处理 1 个");

    // A document a stop kept the batch from stays 待处理; one whose jobs the print system forgot reads
    // 未确认.
    DocumentOutcome unreached;
    unreached.kind = OutcomeKind::Stopped;
    unreached.reached = false;
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/b.pdf", 0, 0, unreached);
    EXPECT_EQ(f.statuses(), QStringList({"已停止", "待处理"}));
    DocumentOutcome forgotten = Printed(1);
    forgotten.kind = OutcomeKind::Unconfirmed;
    forgotten.detail = "1 份未确认";
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/b.pdf", 0, 0, forgotten);
    EXPECT_EQ(f.statuses(), QStringList({"已停止", "未确认"}));
    EXPECT_EQ(f.dialog->batchSummary(), "完成 0 个，失败 0 个，未确认 1 个，已停止 1 个");
}

// For the PDF destination the summary names the output folder as a link that opens it on the desktop, once
// files were written there; its tooltip names the files that took a numbered name.
TEST(BatchProgress, SummaryLinksThePdfOutputFolder) {
    DialogFixture f;
    const QString folder = QStringLiteral("/home/用户/Documents/Tarnwick & co");
    f.dialog->AddDocumentRows({"/q/b.pdf", "/q/a.pdf"});
    PostEnd(*f.dialog, folder);
    EXPECT_EQ(f.dialog->batchSummary(), "完成 0 个，失败 0 个，待处理 2 个");

    DocumentOutcome written = Printed(1);
    written.copiesRequested = written.copiesAccepted = 2;
    written.outputFiles = {folder + "/a.pdf", folder + "/a (2).pdf"};
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/a.pdf", 0, 0, written);
    PostEnd(*f.dialog, folder);
    EXPECT_EQ(f.dialog->batchSummaryLabel()->toolTip(),
              "PDF 文件保存在：" + folder + "\n以下文件因重名加了编号：\n" + folder + "/a (2).pdf");
    const QString summary = f.dialog->batchSummary();
    EXPECT_TRUE(summary.startsWith("完成 1 个，失败 0 个，待处理 1 个")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(folder.toHtmlEscaped())) << summary.toStdString();

    UrlRecorder recorder;
    QLabel* label = f.dialog->batchSummaryLabel();
    ASSERT_NE(label, nullptr);
    const qsizetype start = summary.indexOf("href=\"") + 6;
    emit label->linkActivated(summary.mid(start, summary.indexOf('"', start) - start)
                                  .replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0].toLocalFile(), folder);

    // A folder too long for the status area is shortened by whole characters with "…".
    const QString deep = "/home/用户/" + QString("很长的文件夹名/").repeated(20) + "Tarnwick";
    Post(*f.dialog, PrintProgressEvent::Kind::DocumentDone, "/q/a.pdf", 0, 0, written);
    PostEnd(*f.dialog, deep);
    EXPECT_TRUE(f.dialog->batchSummary().contains("…")) << f.dialog->batchSummary().toStdString();
    EXPECT_TRUE(f.dialog->batchSummary().contains(">/home/用户/")) << f.dialog->batchSummary().toStdString();
    EXPECT_TRUE(f.dialog->batchSummaryLabel()->toolTip().contains(deep));
}

#include "job_control_test.moc"
