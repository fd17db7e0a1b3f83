// The window's traps: a second start that would reprint everything, copies that jump, a vanished printer
// that turns into the PDF destination, one file in two rows.

#include "dialog_fixture.h"
#include "engine/batch/batch.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

constexpr int kBatchBoundMs = 600000;

QAbstractButton* StartButton(const DialogFixture& f) {
    return static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart));
}

QComboBox* Box(const DialogFixture& f, int id) {
    return static_cast<QComboBox*>(f.dialog->GetDlgItem(id));
}

void SelectPdfDestination(const DialogFixture& f) {
    QComboBox* box = Box(f, ControlId::kPrinter);
    box->setCurrentIndex(box->findData(WindowTexts::kPdfDestinationEntry));
}

void SetStates(DialogFixture& f, const QList<RowState>& states) {
    for (int row = 0; row < states.size(); ++row)
        f.dialog->documentList().setState(row, states[row]);
}

bool Lpadmin(const QStringList& args) {
    QProcess lpadmin;
    lpadmin.start(QStringLiteral("lpadmin"), args);
    return lpadmin.waitForFinished(20000) && lpadmin.exitStatus() == QProcess::NormalExit &&
           lpadmin.exitCode() == 0;
}

QAction* ActionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Rows that read 完成 or 等待打印机 count as finished: "是" starts the others, "否" all, "取消" nothing. A
// list without a finished row starts at once.
TEST(SecondStart, FinishedRowsAreAskedAboutAndYesPrintsOnlyTheRest) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->AddDocumentRows({"/q/e.pdf", "/q/d.pdf", "/q/c.pdf", "/q/b.pdf", "/q/a.pdf"});
    SelectPdfDestination(f);
    SetStates(f, {RowState::Done, RowState::WaitingForPrinter, RowState::Failed, RowState::Stopped,
                  RowState::Pending});
    // The waiting row is counted apart: "否" would send it once more.
    const QString question =
        "列表中有 1 个文档已完成，1 个文档的打印作业仍在等待打印机（选“否”会再打印一次）。"
        "只打印未完成的文档？";

    f.prompts->answers = {DialogPrompts::Answer::Cancel};
    f.dialog->OnStart();
    EXPECT_EQ(f.prompts->asked,
              QList<ScriptedPrompts::Message>({{question, DialogPrompts::Buttons::YesNoCancel}}));
    EXPECT_FALSE(f.dialog->batchRunning());
    EXPECT_EQ(f.statuses(), QStringList({"完成", "等待打印机", "失败", "已停止", "待处理"}));

    f.prompts->answers = {DialogPrompts::Answer::Yes};
    f.dialog->OnStart();
    ASSERT_TRUE(f.dialog->batchRunning());
    EXPECT_EQ(f.dialog->currentBatch()->documents, QStringList({"/q/c.pdf", "/q/d.pdf", "/q/e.pdf"}));
    // The finished rows keep what they read.
    EXPECT_EQ(f.statuses().mid(0, 2), QStringList({"完成", "等待打印机"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));

    // Nothing finished: no question, the whole list.
    SetStates(f, QList<RowState>(5, RowState::Failed));
    f.prompts->asked.clear();
    QTest::qWait(int(CTarnwickDlg::kStartGuard.count()) + 100);
    StartButton(f)->click();
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    ASSERT_TRUE(f.dialog->batchRunning());
    EXPECT_EQ(f.dialog->currentBatch()->documents.size(), 5);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
}

// A real batch against the print server: a late click just after its end starts nothing; the next start
// asks, and "是" sends only the failed document; 重试失败的文档 and 重新打印 take just their rows.
TEST(SecondStart, AfterABatchOnlyTheRestIsPrinted) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    DialogFixture f;
    f.dialog->show();
    const QString good = FixturePath("two-pages.pdf");
    const QString damaged = FixturePath("random.pdf");
    f.dialog->AddDocumentRows({damaged, good});
    QComboBox* printer = Box(f, ControlId::kPrinter);
    printer->setCurrentIndex(printer->findText(TestPrinterName()));
    ASSERT_GE(printer->currentIndex(), 0);
    StartButton(f)->click();
    ASSERT_TRUE(f.dialog->batchRunning());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));

    // The click meant for 停止 that lands just after the end.
    StartButton(f)->click();
    EXPECT_FALSE(f.dialog->batchRunning());
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().filter(WindowTexts::kWaitingForPrinter).isEmpty(); }, kBatchBoundMs));
    ASSERT_EQ(f.statuses(), QStringList({"完成", "失败"}));

    QTest::qWait(int(CTarnwickDlg::kStartGuard.count()) + 100);
    f.prompts->answers = {DialogPrompts::Answer::Yes};
    StartButton(f)->click();
    EXPECT_EQ(f.prompts->asked.size(), 1);
    ASSERT_TRUE(f.dialog->batchRunning());
    EXPECT_EQ(f.dialog->currentBatch()->documents, QStringList({damaged}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().filter(WindowTexts::kWaitingForPrinter).isEmpty(); }, kBatchBoundMs));
    EXPECT_EQ(f.statuses(), QStringList({"完成", "失败"}));

    // The window's own menu offers the retry once a row failed; the row menu reprints the row it is on.
    QAction* retry = ActionNamed(f.dialog->contextMenu(), "重试失败的文档");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    f.prompts->asked.clear();
    retry->trigger();
    ASSERT_TRUE(f.dialog->batchRunning());
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    EXPECT_EQ(f.dialog->currentBatch()->documents, QStringList({damaged}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().filter(WindowTexts::kWaitingForPrinter).isEmpty(); }, kBatchBoundMs));

    // A printed row is printed again only after one question.
    QMenu* rowMenu = f.dialog->PrepareRowMenu(0);
    ASSERT_NE(rowMenu, nullptr);
    f.prompts->asked.clear();
    f.prompts->answers = {DialogPrompts::Answer::No};
    ActionNamed(rowMenu, "重新打印")->trigger();
    EXPECT_FALSE(f.dialog->batchRunning());
    f.prompts->answers = {DialogPrompts::Answer::Yes};
    ActionNamed(rowMenu, "重新打印")->trigger();
    EXPECT_EQ(f.prompts->asked,
              QList<ScriptedPrompts::Message>(2, {"所选文档中有 1 个已完成或正在等待打印机，再打印一次？",
                                                  DialogPrompts::Buttons::YesNo}));
    ASSERT_TRUE(f.dialog->batchRunning());
    EXPECT_EQ(f.dialog->currentBatch()->documents, QStringList({good}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.statuses().filter(WindowTexts::kWaitingForPrinter).isEmpty(); }, kBatchBoundMs));
    EXPECT_EQ(f.statuses(), QStringList({"完成", "失败"}));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.dialog->workerAlive(); }, 10000));
}

// Typed digits select the number typed, not the next entry that starts with the digit.
TEST(CopiesBox, DigitsSelectTheNumberTyped) {
    const struct {
        const char* name;
        const char* before;
        const char* typed;
        const char* after;
    } cases[] = {
        {"one at two", "2", "1", "1"},
        {"one at 120", "120", "1", "1"},
        {"twelve", "1", "12", "12"},
        {"three hundred", "7", "300", "300"},
        {"past the last entry starts again", "7", "301", "1"},
        {"a leading zero", "7", "05", "5"},
    };
    DialogFixture f;
    f.dialog->show();
    QComboBox* copies = Box(f, ControlId::kCopies);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        copies->setCurrentIndex(copies->findText(c.before));
        copies->setFocus();
        // Apart by more than the input interval: each key stands alone.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(copies, c.typed);
        EXPECT_EQ(copies->currentText(), c.after);
    }
    // Keys typed slowly are numbers of their own.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(copies, Qt::Key_1);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(copies, Qt::Key_2);
    EXPECT_EQ(copies->currentText(), "2");
}

// The wheel turned over a box the user did not move to changes nothing; the box that has the focus takes it.
TEST(CopiesBox, WheelChangesOnlyTheFocusedBox) {
    DialogFixture f;
    f.dialog->show();
    QApplication::setActiveWindow(f.dialog.get());
    f.dialog->documentListView()->setFocus();
    const auto wheel = [](QWidget* box) {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent event(at, box->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &event);
    };
    for (int id : {ControlId::kCopies, ControlId::kOrientation, ControlId::kPrinter}) {
        SCOPED_TRACE(id);
        QComboBox* box = Box(f, id);
        if (box->count() < 2)
            box->addItem(QStringLiteral("second"));
        box->setCurrentIndex(0);
        wheel(box);
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_FALSE(box->hasFocus());
        box->setFocus();
        wheel(box);
        EXPECT_EQ(box->currentIndex(), 1);
        f.dialog->documentListView()->setFocus();
    }
}

// More than 20 copies are asked about once, with the number of jobs they make; "否" starts nothing.
TEST(CopiesBox, LargeCountsAreConfirmedOnce) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->AddDocumentRows({"/q/b.pdf", "/q/a.pdf"});
    SelectPdfDestination(f);
    QComboBox* copies = Box(f, ControlId::kCopies);
    copies->setCurrentIndex(copies->findText("20"));
    f.dialog->OnStart();
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));

    f.dialog->documentList().setAllStates(RowState::Pending);
    copies->setCurrentIndex(copies->findText("21"));
    f.dialog->OnStart();
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>(
                                    {{"每个文档打印 21 份，共 42 个作业？", DialogPrompts::Buttons::YesNo}}));
    EXPECT_FALSE(f.dialog->batchRunning());

    f.prompts->asked.clear();
    f.prompts->answers = {DialogPrompts::Answer::Yes};
    f.dialog->OnStart();
    EXPECT_EQ(f.prompts->asked.size(), 1);
    ASSERT_TRUE(f.dialog->batchRunning());
    EXPECT_EQ(f.dialog->currentBatch()->ticket.copies, 21);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
}

// A chosen queue the print system drops stays chosen, marked, and a start to it fails every document at
// once, before any rendering, without a batch and without a job or a PDF file.
TEST(VanishedPrinter, StaysChosenAndFailsEveryDocumentAtOnce) {
    if (!PrintServerAvailable() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "no private print server";
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const QString queue = QStringLiteral("GoneQueue");
    ASSERT_TRUE(Lpadmin({"-p", queue, "-E", "-v", "file:///dev/null"}));
    DialogFixture f;
    f.dialog->show();
    QComboBox* printer = Box(f, ControlId::kPrinter);
    f.dialog->RefreshPrinterBox();
    printer->setCurrentIndex(printer->findText(queue));
    ASSERT_GE(printer->currentIndex(), 0);
    f.dialog->AddDocumentRows({FixturePath("sixty-pages.pdf"), FixturePath("two-pages.pdf")});
    ASSERT_TRUE(Lpadmin({"-x", queue}));

    QElapsedTimer clock;
    clock.start();
    f.dialog->OnStart();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(f.dialog->batchRunning());
    EXPECT_EQ(f.dialog->currentBatch(), nullptr);
    EXPECT_EQ(printer->currentText(), queue + "（不可用）");
    EXPECT_EQ(f.statuses(), QStringList({"失败", "失败"}));
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(f.dialog->documentList().toolTip(row), "打印机不可用：打印系统中没有打印机“GoneQueue”");
    EXPECT_EQ(f.dialog->batchSummary(), "完成 0 个，失败 2 个");
    EXPECT_TRUE(QDir(output.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A chosen printer whose print system is gone altogether: the documents fail saying the print system
// cannot be reached, not that it lacks the printer.
TEST(VanishedPrinter, PrintSystemGoneSaysSo) {
    if (!PrintServerAvailable() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "no private print server";
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->show();
    QComboBox* printer = Box(f, ControlId::kPrinter);
    f.dialog->RefreshPrinterBox();
    printer->setCurrentIndex(printer->findText(TestPrinterName()));
    ASSERT_GE(printer->currentIndex(), 0);
    f.dialog->AddDocumentRows({FixturePath("two-pages.pdf")});
    // A port where nothing listens stands for a print server that was stopped.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(closed.serverPort());
    closed.close();
    const ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + port);

    f.dialog->OnStart();
    EXPECT_FALSE(f.dialog->batchRunning());
    EXPECT_EQ(f.statuses(), QStringList({"失败"}));
    EXPECT_TRUE(f.dialog->documentList().toolTip(0).startsWith("无法连接打印系统："))
        << f.dialog->documentList().toolTip(0).toStdString();
    EXPECT_TRUE(QDir(output.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// However a path comes in, "." and ".." steps and doubled slashes do not make a second row.
TEST(OneFileOneRow, PathsAreCleanedBeforeTheDuplicateCheck) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/q/x.pdf", "/q/./x.pdf", "/q//x.pdf", "/q/a/../x.pdf", "/q/a/./../x.pdf"});
    EXPECT_EQ(f.rows(), QStringList({"/q/x.pdf"}));

    // A folder named with "." (tarnwick .) and a document inside it named the other way.
    QTemporaryDir dir;
    ASSERT_TRUE(WriteTestFile(dir.filePath("y.pdf"), "%PDF-1.4\n"));
    EXPECT_EQ(f.dialog->AddOutsideDocuments({dir.path() + "/.", dir.path() + "//y.pdf"}), 1);
    EXPECT_EQ(f.rows(), QStringList({dir.filePath("y.pdf"), "/q/x.pdf"}));
    f.prompts->documentsToOpen = {dir.path() + "/./y.pdf"};
    f.dialog->OnAddFiles();
    EXPECT_EQ(f.rows().size(), 2);
}

// The window opens with the focus on the list: Enter opens no dialog until the user moves to a button.
TEST(WindowFocus, StartsOnTheListAndEnterOpensNothing) {
    DialogFixture f;
    f.dialog->show();
    QApplication::setActiveWindow(f.dialog.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::focusWidget() != nullptr; }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), f.dialog->documentListView());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(f.prompts->openDocumentsCalls, 0);
    EXPECT_TRUE(f.prompts->asked.isEmpty());
}

// A long batch shows which document it is on, and the list follows the document under way unless the
// user scrolled away from it.
TEST(LongBatch, ShowsItsPositionAndFollowsTheCurrentRow) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->show();
    // Documents that fail at once around one that takes a while, so the batch is seen at its row.
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << (i == 149 ? FixturePath("sixty-pages.pdf") : QStringLiteral("/nonexistent/%1.pdf").arg(i));
    std::reverse(paths.begin(), paths.end()); // new rows go on top
    f.dialog->AddDocumentRows(paths);
    SelectPdfDestination(f);
    f.dialog->OnStart();
    const int longRow = f.dialog->documentList().rowOf(FixturePath("sixty-pages.pdf"));
    ASSERT_EQ(longRow, 149);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.dialog->documentList().status(longRow).startsWith("正在处理 "); }, kBatchBoundMs));
    EXPECT_EQ(f.dialog->batchPosition(), "第 150/300 个文档");
    QTableView* view = f.dialog->documentListView();
    const auto inSight = [&](int row) {
        return view->viewport()->rect().intersects(view->visualRect(f.dialog->documentList().index(row, 0)));
    };
    EXPECT_TRUE(inSight(longRow));

    // The user scrolls to the top: the documents after it do not pull the list back.
    view->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(inSight(longRow));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.dialog->batchPosition(), QString());
}

namespace {

// Two documents whose jobs wait at a stopped queue, in a window.
struct WaitingRows {
    WaitingRows() {
        Lpadmin({QStringLiteral("-p"), StalledPrinterName(), QStringLiteral("-o"),
                 QStringLiteral("printer-error-policy=stop-printer")});
        QProcess disable;
        disable.start(QStringLiteral("cupsdisable"), {StalledPrinterName()});
        disable.waitForFinished(20000);
        f.dialog->AddDocumentRows({FixturePath("two-pages.pdf"), FixturePath("two-pages.xps")});
        QComboBox* printer = Box(f, ControlId::kPrinter);
        printer->setCurrentIndex(printer->findText(StalledPrinterName()));
        StartButton(f)->click();
    }
    ~WaitingRows() {
        QProcess enable;
        enable.start(QStringLiteral("cancel"), {QStringLiteral("-a"), StalledPrinterName()});
        enable.waitForFinished(20000);
        enable.start(QStringLiteral("cupsenable"), {StalledPrinterName()});
        enable.waitForFinished(20000);
    }
    bool bothWaiting() {
        return ProcessEventsUntil(
            [&] { return f.statuses().filter(WindowTexts::kWaitingForPrinter).size() == 2; }, 60000);
    }
    DialogFixture f;
};

} // namespace

// 取消打印 in a row's menu withdraws the jobs of every selected row, not just the one under the pointer.
TEST(WaitingJobs, CancelPrintingActsOnEverySelectedRow) {
    if (!PrintServerAvailable() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "no private print server";
    WaitingRows waiting;
    DialogFixture& f = waiting.f;
    ASSERT_TRUE(waiting.bothWaiting()) << f.statuses().join(", ").toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    f.dialog->documentListView()->selectAll();
    QMenu* rowMenu = f.dialog->PrepareRowMenu(0);
    ASSERT_NE(rowMenu, nullptr);
    QAction* cancel = ActionNamed(rowMenu, "取消打印");
    ASSERT_TRUE(cancel->isEnabled());
    cancel->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.statuses() == QStringList(2, "已停止"); }, 30000))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.dialog->documentList().toolTip(0), "已停止：已取消 1 份");
}

// While rows wait, 撤回等待的打印作业 stands beside the summary and in the window's menu; it asks once,
// withdraws the window's waiting jobs, and goes once no row waits.
TEST(WaitingJobs, WithdrawWaitingAsksOnceAndWithdrawsThem) {
    if (!PrintServerAvailable() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "no private print server";
    WaitingRows waiting;
    DialogFixture& f = waiting.f;
    ASSERT_TRUE(waiting.bothWaiting()) << f.statuses().join(", ").toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, kBatchBoundMs));
    ASSERT_NE(f.dialog->withdrawButton(), nullptr);
    EXPECT_TRUE(f.dialog->withdrawButton()->isVisibleTo(f.dialog.get()));
    EXPECT_TRUE(ActionNamed(f.dialog->contextMenu(), "撤回等待的打印作业")->isVisible());
    EXPECT_EQ(f.dialog->batchSummary(), "完成 0 个，失败 0 个，等待打印机 2 个");

    f.prompts->answers = {DialogPrompts::Answer::No};
    f.dialog->withdrawButton()->click();
    EXPECT_EQ(f.statuses().filter(WindowTexts::kWaitingForPrinter).size(), 2);
    f.prompts->answers = {DialogPrompts::Answer::Yes};
    f.dialog->withdrawButton()->click();
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>(
                                    2, {"撤回 2 个仍在等待打印机的打印作业？其他程序的作业不受影响。",
                                        DialogPrompts::Buttons::YesNo}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return f.statuses() == QStringList(2, "已停止"); }, 30000))
        << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.dialog->batchSummary(), "完成 0 个，失败 0 个，已停止 2 个");
    EXPECT_FALSE(f.dialog->withdrawButton()->isVisibleTo(f.dialog.get()));
    EXPECT_FALSE(ActionNamed(f.dialog->contextMenu(), "撤回等待的打印作业")->isVisible());
}
