#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"
#include "ui/ticket_dialog.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

constexpr int kBatchBoundMs = 300000;

QComboBox* Box(const DialogFixture& f, int id) {
    return static_cast<QComboBox*>(f.dialog->GetDlgItem(id));
}

void Choose(const DialogFixture& f, int id, const QString& text) {
    QComboBox* box = Box(f, id);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The window on the one-sided test printer, its printer's options read, with one row of five pages chosen
// of sixty (fine quality, so the jobs' pages say which they are) and 手动双面 for each document.
void SetUpTwoPasses(DialogFixture& f) {
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Box(f, ControlId::kPrinter)->findText(TestPrinterName()) >= 0; }, 20000));
    Choose(f, ControlId::kPrinter, TestPrinterName());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->printerOptionsPending(); }, 20000));
    EXPECT_TRUE(Box(f, ControlId::kSides)->isEnabled()) << "offered where the printer has no duplex";
    Choose(f, ControlId::kSides, WindowTexts::kManualDuplex);
    Choose(f, ControlId::kQuality, WindowTexts::kQualityFine);
    static_cast<QLineEdit*>(f.dialog->GetDlgItem(ControlId::kPages))->setText(QStringLiteral("41-45"));
    f.dialog->AddDocumentRow(FixturePath("sixty-pages.pdf"));
}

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
    SetUpTwoPasses(f);
    ASSERT_TRUE(f.dialog->currentBatch() == nullptr);
    const int lastJob = LastJobId();
    f.prompts->answers = {DialogPrompts::Answer::Ok};
    ASSERT_TRUE(RunToTheEnd(f)) << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>{kTurnQuestion});
    EXPECT_EQ(f.statuses(), QStringList{WindowTexts::kDone});
    ASSERT_TRUE(WaitForJobs(lastJob, 2));
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(PageTexts(SentDocument(jobs[0].id)), QStringList({"Page 41", "Page 43", "Page 45"}));
    EXPECT_EQ(PageTexts(SentDocument(jobs[1].id)), QStringList({"Page 42", "Page 44", ""}));
}

TEST(ManualDuplexWindow, StopAtTheQuestionKeepsWhatPrinted) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    DialogFixture f;
    f.dialog->show();
    SetUpTwoPasses(f);
    const int lastJob = LastJobId();
    f.prompts->answers = {DialogPrompts::Answer::Cancel}; // 停止
    ASSERT_TRUE(RunToTheEnd(f)) << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>{kTurnQuestion});
    EXPECT_EQ(f.statuses(), QStringList{WindowTexts::kStopped});
    EXPECT_TRUE(f.dialog->documentList().toolTip(0).contains("正面已打印，反面没有打印"))
        << f.dialog->documentList().toolTip(0).toStdString();
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 1u) << "the fronts alone";
    EXPECT_TRUE(jobs[0].finished);
    EXPECT_EQ(PageTexts(SentDocument(jobs[0].id)), QStringList({"Page 41", "Page 43", "Page 45"}));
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
    EXPECT_LT(twoSided.sidesBox()->findText(WindowTexts::kManualDuplex), 0);
}
