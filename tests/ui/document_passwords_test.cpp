// An encrypted document in the window: asked for when its turn comes while the batch goes on, asked again
// after a wrong password, failed with the reason when the question is cancelled; a password given for the
// others opens them without a question.

#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/support/test_paths.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(DocumentPasswords, AskedInTurnAgainWhenWrongFailedWhenCancelledAndSharedWhenAsked) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    // Two copies of the AES document under other names: the password given for the first, "for the
    // others" too, opens the second without a question.
    QTemporaryDir dir;
    const QString first = dir.filePath("first-locked.pdf");
    const QString second = dir.filePath("second-locked.pdf");
    ASSERT_TRUE(QFile::copy(FixturePath("password-aes.pdf"), first));
    const QString cancelled = FixturePath("password.pdf");
    const QString plain = FixturePath("two-pages.pdf");

    DialogFixture f;
    f.dialog->show();
    // Top-down after adding: plain, cancelled, first; the second is added once the first is known.
    f.dialog->AddDocumentRows({first, cancelled, plain});
    auto* printer = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    printer->setCurrentIndex(printer->findText(TestPrinterName()));
    using Answer = DialogPrompts::PasswordAnswer;
    f.prompts->passwordAnswers["first-locked.pdf"] = {Answer{"wrong", false},
                                                      Answer{"Tarnwick-Geheim-7", true}};
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    const auto statusOf = [&](const QString& path) {
        return f.dialog->documentList().status(f.dialog->documentList().rowOf(path));
    };
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            return !f.dialog->batchRunning() && statusOf(first) == "完成" && statusOf(cancelled) == "失败" &&
                   statusOf(plain) == "完成";
        },
        300000))
        << f.statuses().join(", ").toStdString()
        << " asked: " << f.prompts->passwordAsks.join(", ").toStdString();
    const QStringList asks = f.prompts->passwordAsks;
    EXPECT_EQ(asks.count("first-locked.pdf"), 1) << asks.join(", ").toStdString();
    EXPECT_EQ(asks.count("first-locked.pdf again"), 1) << asks.join(", ").toStdString();
    EXPECT_EQ(asks.count("password.pdf"), 1) << asks.join(", ").toStdString();
    const int cancelledRow = f.dialog->documentList().rowOf(cancelled);
    EXPECT_TRUE(f.dialog->documentList().toolTip(cancelledRow).contains("未提供密码"))
        << f.dialog->documentList().toolTip(cancelledRow).toStdString();

    // A later document tries the password given for the others, and asks nothing.
    ASSERT_TRUE(QFile::copy(FixturePath("password-aes.pdf"), second));
    f.dialog->AddDocumentRow(second);
    f.prompts->passwordAsks.clear();
    f.prompts->answers = {DialogPrompts::Answer::Yes}; // print only what is not finished
    // A click just after a batch's end is taken for a late 停止 and ignored: the user's next start comes
    // later.
    QTest::qWait(int(CTarnwickDlg::kStartGuard.count()) + 100);
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            return !f.dialog->batchRunning() && (statusOf(second) == "完成" || statusOf(second) == "失败");
        },
        300000))
        << f.statuses().join(", ").toStdString()
        << " asked: " << f.prompts->passwordAsks.join(", ").toStdString();
    EXPECT_EQ(statusOf(second), "完成");
    EXPECT_EQ(f.prompts->passwordAsks.filter("second-locked").size(), 0)
        << f.prompts->passwordAsks.join(", ").toStdString();
}

} // namespace
