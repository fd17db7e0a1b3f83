/*
 * Runs manual duplex printing through the real window and a private print server: the fronts go
 * out as one job, a question asks the user to turn the stack, and the backs follow as a second
 * job. The tests set up the same five-page batch through the controls, then continue, stop or
 * leave at the question. What was printed is judged from the documents the server received after a
 * job id noted before the start. The last test needs no server and checks the row dialog's offer
 * alone.
 */
#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"
#include "ui/ticket_dialog.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr int kBatchBoundMs = 300000;

QComboBox* Box(const CTarnwickDlg& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

// Selects an entry by its text. A failed ASSERT returns from this helper only, so the calling test
// carries on.
void Choose(const CTarnwickDlg& dialog, int id, const QString& text) {
    QComboBox* box = Box(dialog, id);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted by hand.
    emit box->activated(index);
}

// The window on the one-sided test printer, its printer's options read, with one row of five pages chosen
// of sixty (fine quality, so the jobs' pages say which they are) and 手动双面 for each document.
void SetUpTwoPasses(CTarnwickDlg& dialog) {
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Box(dialog, ControlId::kPrinter)->findText(TestPrinterName()) >= 0; }, 20000));
    Choose(dialog, ControlId::kPrinter, TestPrinterName());
    // The sides box depends on the chosen printer, so its entries are touched only after the
    // options have been read.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog.printerOptionsPending(); }, 20000));
    EXPECT_TRUE(Box(dialog, ControlId::kSides)->isEnabled()) << "offered where the printer has no duplex";
    Choose(dialog, ControlId::kSides, WindowTexts::kManualDuplex);
    Choose(dialog, ControlId::kQuality, WindowTexts::kQualityFine);
    // Five pages make three sheets, with 41, 43 and 45 on the fronts and 42 and 44 on the backs.
    // The odd count is what leaves the last back empty.
    static_cast<QLineEdit*>(dialog.GetDlgItem(ControlId::kPages))->setText(QStringLiteral("41-45"));
    dialog.AddDocumentRow(FixturePath("sixty-pages.pdf"));
}

// Waits for two things, since the batch can end while a row still waits at the printer. Returns
// false when the time limit passes first.
bool RunToTheEnd(DialogFixture& f) {
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    return ProcessEventsUntil(
        [&] {
            return !f.dialog->batchRunning() &&
                   f.statuses().filter(WindowTexts::kWaitingForPrinter).isEmpty();
        },
        kBatchBoundMs);
}

QStringList PageTexts(const QString& pdf) {
    QStringList texts;
    for (int i = 0; i < int(InspectPdf(pdf, 0).size()); ++i)
        texts << PageText(pdf, i).trimmed();
    return texts;
}

const ScriptedPrompts::Message kTurnQuestion{WindowTexts::kTurnStackQuestion,
                                             DialogPrompts::Buttons::ContinueStop};

} // namespace

TEST(ManualDuplexWindow, FrontsTheQuestionThenTheBacks) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    DialogFixture f;
    f.dialog->show();
    SetUpTwoPasses(*f.dialog);
    ASSERT_TRUE(f.dialog->currentBatch() == nullptr);
    // Taken before the start, so that JobsAfter later returns this batch's jobs and not those of
    // earlier tests.
    const int lastJob = LastJobId();
    f.prompts->answers = {DialogPrompts::Answer::Ok};
    ASSERT_TRUE(RunToTheEnd(f)) << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>{kTurnQuestion});
    EXPECT_EQ(f.statuses(), QStringList{WindowTexts::kDone});
    ASSERT_TRUE(WaitForJobs(lastJob, 2));
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(PageTexts(SentDocument(jobs[0].id)), QStringList({"Page 41", "Page 43", "Page 45"}));
    // The third back is a blank page, so both jobs have three pages and the stack stays in step.
    EXPECT_EQ(PageTexts(SentDocument(jobs[1].id)), QStringList({"Page 42", "Page 44", ""}));

    // The next window starts with it, as with the other choices of the batch.
    f.dialog.reset();
    DialogFixture next(false);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            return Box(*next.dialog, ControlId::kPrinter)->findText(TestPrinterName()) >= 0 &&
                   !next.dialog->printerOptionsPending();
        },
        20000));
    EXPECT_EQ(Box(*next.dialog, ControlId::kPrinter)->currentText(), TestPrinterName());
    EXPECT_EQ(Box(*next.dialog, ControlId::kSides)->currentText(), WindowTexts::kManualDuplex);
}

TEST(ManualDuplexWindow, StopAtTheQuestionKeepsWhatPrinted) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    DialogFixture f;
    f.dialog->show();
    SetUpTwoPasses(*f.dialog);
    const int lastJob = LastJobId();
    f.prompts->answers = {DialogPrompts::Answer::Cancel}; // 停止
    ASSERT_TRUE(RunToTheEnd(f)) << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>{kTurnQuestion});
    EXPECT_EQ(f.statuses(), QStringList{WindowTexts::kStopped});
    EXPECT_TRUE(f.dialog->documentList().toolTip(0).contains("正面已打印，反面没有打印"))
        << f.dialog->documentList().toolTip(0).toStdString();
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    // Exactly one job proves that no backs were sent, and it guards the access to jobs[0] below.
    ASSERT_EQ(jobs.size(), 1u) << "the fronts alone";
    EXPECT_TRUE(jobs[0].finished);
    EXPECT_EQ(PageTexts(SentDocument(jobs[0].id)), QStringList({"Page 41", "Page 43", "Page 45"}));
}

// Leaving on a signal while the question is open closes it with the window: nothing waits for an answer.
TEST(ManualDuplexWindow, LeavingClosesTheOpenQuestion) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    // This test builds the dialog without the fixture, so it clears the choices left by earlier
    // tests itself.
    ForgetRememberedChoices();
    CTarnwickDlg dialog; // the real message box
    dialog.show();
    SetUpTwoPasses(dialog);
    bool shown = false;
    bool forced = false;
    QTimer watch;
    watch.setInterval(50);
    // The message box runs its own event loop, in which this timer keeps firing. That is how the
    // test acts while the question blocks the window. The shown flag makes it act once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || shown)
            return;
        shown = true;
        EXPECT_EQ(box->text(), WindowTexts::kTurnStackQuestion);
        dialog.LeaveNow();
        // Should the box stay, it is closed here after a while so that the test ends and says so.
        QTimer::singleShot(20000, box, [&forced, box] {
            forced = true;
            box->reject();
        });
    });
    watch.start();
    dialog.OnStart();
    EXPECT_TRUE(ProcessEventsUntil([&] { return shown && !dialog.isVisible(); }, kBatchBoundMs));
    EXPECT_FALSE(forced) << "the question outlived the batch";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The window may be hidden while the worker is still finishing, so its end is awaited before
    // the dialog goes out of scope.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !dialog.workerAlive(); }, 60000));
}

// The row dialog offers it too, wherever the printer has no duplex, and its ticket carries it.
TEST(ManualDuplexWindow, RowDialogOffersItWithoutDuplex) {
    PrinterOptions oneSided;
    oneSided.sides = {Sides::OneSided};
    TicketDialog dialog(PrintTicket{}, oneSided, 1);
    QComboBox* sides = dialog.sidesBox();
    EXPECT_TRUE(sides->isEnabled());
    ASSERT_GE(sides->findText(WindowTexts::kManualDuplex), 0);
    sides->setCurrentIndex(sides->findText(WindowTexts::kManualDuplex));
    ASSERT_TRUE(dialog.ticket());
    EXPECT_EQ(dialog.ticket()->manualDuplex, ManualDuplex::EachDocument);

    PrinterOptions duplex;
    duplex.sides = {Sides::OneSided, Sides::TwoSidedLongEdge};
    TicketDialog twoSided(PrintTicket{}, duplex, 1);
    // findText returns -1 for a missing entry: a printer with real duplex is not offered the
    // manual way.
    EXPECT_LT(twoSided.sidesBox()->findText(WindowTexts::kManualDuplex), 0);
}
