#include "dialog_fixture.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// lpadmin on the private server only: CUPS_SERVER names it, so the machine's own print system is untouched.
bool Lpadmin(const QStringList& args) {
    QProcess lpadmin;
    lpadmin.start(QStringLiteral("lpadmin"), args);
    return lpadmin.waitForFinished(20000) && lpadmin.exitStatus() == QProcess::NormalExit &&
           lpadmin.exitCode() == 0;
}

} // namespace

TEST(PrinterList, ReadAgainEachTimeTheListOpensKeepingTheSelection) {
    if (!PrintServerAvailable() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "no private print server";
    const QString added = QStringLiteral("LateQueue");
    DialogFixture f;
    auto* box = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    ASSERT_FALSE(Items(box).contains(added));
    box->setCurrentIndex(box->findText(TestPrinterName()));

    ASSERT_TRUE(Lpadmin({"-p", added, "-E", "-v", "file:///dev/null"}));
    box->showPopup();
    box->hidePopup();
    EXPECT_TRUE(Items(box).contains(added));
    EXPECT_EQ(Items(box).last(), Spooler::kPdfDestination);
    EXPECT_EQ(box->currentText(), TestPrinterName());

    // The selected queue goes away: it stays chosen, marked, and nothing switches to the PDF destination.
    box->setCurrentIndex(box->findText(added));
    ASSERT_TRUE(Lpadmin({"-x", added}));
    box->showPopup();
    box->hidePopup();
    EXPECT_FALSE(Items(box).contains(added));
    EXPECT_EQ(box->currentText(), added + "（不可用）");
    EXPECT_EQ(Items(box).last(), Spooler::kPdfDestination);

    // It comes back: chosen as itself again, the mark gone.
    ASSERT_TRUE(Lpadmin({"-p", added, "-E", "-v", "file:///dev/null"}));
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(box->currentText(), added);
    EXPECT_FALSE(Items(box).contains(added + "（不可用）"));
    ASSERT_TRUE(Lpadmin({"-x", added}));
}

// A print server that accepts and never answers: the window waits for its printers only up to its bound, a
// refresh while that read runs adds no read of its own, and the window's end abandons the read instead of
// waiting for it.
TEST(PrinterList, ReadThatNeverReturnsHoldsNeitherTheWindowNorItsEnd) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    silent.pauseAccepting();
    const ScopedEnv server("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(silent.serverPort()));
    QElapsedTimer clock;
    clock.start();
    {
        DialogFixture f;
        auto* box = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
        EXPECT_EQ(Items(box), QStringList({Spooler::kPdfDestination}));
        box->showPopup();
        box->hidePopup();
        EXPECT_EQ(Items(box), QStringList({Spooler::kPdfDestination}));
    }
    // Two waits of CTarnwickDlg::kPrinterListTimeoutMs, and an end that does not wait.
    EXPECT_LT(clock.elapsed(), 2 * CTarnwickDlg::kPrinterListTimeoutMs + 2000);
}

// A start before a silent print system answers goes nowhere unasked: the box holds only the PDF
// destination's label, yet no file is written; the document fails saying the print system did not answer.
TEST(PrinterList, StartBeforeASilentPrintSystemAnswersFailsInsteadOfWritingFiles) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    silent.pauseAccepting();
    const ScopedEnv server("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(silent.serverPort()));
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    f.dialog->AddDocumentRow(FixturePath(QStringLiteral("two-pages.pdf")));
    f.dialog->OnStart();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, 90000));
    EXPECT_EQ(f.statuses(), QStringList({QStringLiteral("失败")}));
    EXPECT_TRUE(f.dialog->documentList().toolTip(0).contains(QStringLiteral("没有应答")))
        << f.dialog->documentList().toolTip(0).toStdString();
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}
