#include "dialog_fixture.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "tests/support/test_paths.h"

#include <QComboBox>
#include <QProcess>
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

    // The selected queue goes away: the selection falls back to the default rule.
    box->setCurrentIndex(box->findText(added));
    ASSERT_TRUE(Lpadmin({"-x", added}));
    box->showPopup();
    box->hidePopup();
    EXPECT_FALSE(Items(box).contains(added));
    EXPECT_EQ(box->currentIndex(),
              DefaultPrinterIndex(Spooler().printerNames(), Spooler().defaultPrinterName()));
}
