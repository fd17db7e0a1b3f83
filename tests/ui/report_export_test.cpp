// "导出报告…" writes the list as it stands after a batch, through the engine's report writer: read back,
// each row says what the batch made of its document.

#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/support/test_paths.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Matches the whole visible text, so a reworded menu entry yields null; the caller asserts on that
// before triggering. The action still belongs to the menu, so it is good only while the fixture
// lives.
QAction* menuAction(const DialogFixture& f, const QString& text) {
    for (QAction* action : f.dialog->contextMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(ReportExport, TheListAfterABatchReadsBackRowForRowAsCsvAndJson) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString good = FixturePath("two-pages.pdf");
    const QString damaged = FixturePath("random.pdf");
    const QString untouched = FixturePath("landscape.pdf");
    DialogFixture f;
    f.dialog->show();
    // Later additions end up higher in the list: damaged then good here, and untouched after the
    // batch, read back as untouched, good, damaged.
    f.dialog->AddDocumentRows({damaged, good});
    auto* printer = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    printer->setCurrentIndex(printer->findText(TestPrinterName()));
    auto* copies = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kCopies));
    copies->setCurrentIndex(copies->findText("2"));
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    // An idle batch alone is not enough, since that also holds when nothing has started; requiring
    // both final statuses proves that each document was dealt with.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const QStringList statuses = f.statuses();
            return !f.dialog->batchRunning() && statuses.contains("完成") && statuses.contains("失败");
        },
        300000))
        << f.statuses().join(", ").toStdString();
    f.dialog->AddDocumentRow(untouched); // never printed: on top, waiting its turn

    QTemporaryDir dir;
    const QString csvFile = dir.filePath("report.csv");
    const QString jsonFile = dir.filePath("report.json");
    QAction* exportAction = menuAction(f, "导出报告…");
    ASSERT_NE(exportAction, nullptr);
    // The prompt's answer has to be in place before the trigger. The format is left at its initial
    // value for this first export, which is read back as CSV below.
    f.prompts->reportFileToChoose = csvFile;
    exportAction->trigger();
    f.prompts->reportFileToChoose = jsonFile;
    f.prompts->reportFormat = ReportFormat::Json;
    exportAction->trigger();
    // Covers the whole run up to here: neither the failed document nor the two exports put a
    // question or message to the user.
    EXPECT_TRUE(f.prompts->asked.isEmpty());

    QFile json(jsonFile);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // Text that does not parse gives an empty array, so the size check stops the test before any
    // row is indexed.
    const QJsonArray rows = QJsonDocument::fromJson(json.readAll()).array();
    ASSERT_EQ(rows.size(), 3);
    const QJsonObject waiting = rows[0].toObject(), printed = rows[1].toObject(), failed = rows[2].toObject();
    EXPECT_EQ(waiting["file"].toString(), untouched);
    EXPECT_EQ(waiting["outcome"].toString(), "pending");
    EXPECT_EQ(printed["file"].toString(), good);
    EXPECT_EQ(printed["outcome"].toString(), "printed");
    // Pages count one copy of the document: 2, not 2 x 2 = 4. The copies show up as two job ids
    // instead.
    EXPECT_EQ(printed["pages"].toInt(), 2);
    EXPECT_EQ(printed["copies"].toInt(), 2);
    EXPECT_EQ(printed["printer"].toString(), TestPrinterName());
    EXPECT_EQ(printed["ticket"].toObject()["copies"].toInt(), 2);
    EXPECT_EQ(printed["job_ids"].toArray().size(), 2);
    EXPECT_FALSE(printed["started"].toString().isEmpty());
    EXPECT_FALSE(printed["ended"].toString().isEmpty());
    EXPECT_EQ(failed["file"].toString(), damaged);
    EXPECT_EQ(failed["outcome"].toString(), "failed");
    // Only the presence of a reason is checked, so its wording may change freely.
    EXPECT_FALSE(failed["reason"].toString().isEmpty());

    QFile csv(csvFile);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    // The three bytes are the UTF-8 byte order mark. This must hold before mid(3) drops them, or
    // real text would be cut.
    ASSERT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    // A plain split works only while no quoted field holds a line break; one inside a failure
    // reason would raise the count.
    const QList<QByteArray> lines = text.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 5); // header, three rows, and the end of the last
    EXPECT_TRUE(lines[2].startsWith('"' + good.toUtf8() + "\",\"2\",\"2\",\"" + TestPrinterName().toUtf8()))
        << lines[2].toStdString();
    // The CSV carries the status words shown in the window, where the JSON has fixed English ones
    // such as "printed".
    EXPECT_TRUE(lines[2].contains("\"完成\"")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains("\"失败\"")) << lines[3].toStdString();
}

} // namespace
