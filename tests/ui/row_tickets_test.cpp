// Tickets in the window: the 设置 group's pages, paper and tray as the batch's ticket (remembered for the
// next window, copies not), rows with tickets of their own set from the row menu for every selected row
// (the marker and the tooltip, "跟随批次设置" giving them back), what the printer cannot honour refused
// before anything prints, and the row dialog with its presets.

#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"
#include "ui/ticket_dialog.h"
#include "ui/ticket_presets.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString widePrinter() {
    return qEnvironmentVariable("TARNWICK_TEST_WIDE_PRINTER", QStringLiteral("Wide"));
}

QComboBox* box(const DialogFixture& f, int id) {
    return static_cast<QComboBox*>(f.dialog->GetDlgItem(id));
}

bool settledOn(const DialogFixture& f, const QString& printer) {
    QComboBox* printers = box(f, ControlId::kPrinter);
    if (!ProcessEventsUntil([&] { return printers->findText(printer) >= 0; }, 20000))
        return false;
    if (printers->currentText() != printer) {
        printers->setCurrentIndex(printers->findText(printer));
        emit printers->activated(printers->currentIndex());
    }
    return ProcessEventsUntil(
        [&] { return !f.dialog->printerOptionsPending() && f.dialog->offeredOptions(); }, 20000);
}

void choose(const DialogFixture& f, int id, const QString& text) {
    QComboBox* chosen = box(f, id);
    const int index = chosen->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    chosen->setCurrentIndex(index);
    emit chosen->activated(index);
}

// The height of a job's media-col media-size and its media-source, as the print server holds them.
std::pair<int, QByteArray> jobPaper(int jobId) {
    const IppAnswer answer = ServerJobAttributes(jobId);
    std::pair<int, QByteArray> paper;
    ipp_attribute_t* col =
        answer ? ippFindAttribute(answer.get(), "media-col", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    if (!col)
        return paper;
    ipp_t* media = ippGetCollection(col, 0);
    if (ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION))
        paper.first =
            ippGetInteger(ippFindAttribute(ippGetCollection(size, 0), "y-dimension", IPP_TAG_INTEGER), 0);
    if (ipp_attribute_t* source = ippFindAttribute(media, "media-source", IPP_TAG_ZERO))
        paper.second = ippGetString(source, 0, nullptr);
    return paper;
}

// The rows' last jobs by path, as the window followed them: read from the JSON-free place tests have, the
// batch's outcomes recorded off the progress events.
class JobsSeen : public QObject {
public:
    explicit JobsSeen(QWidget& window) : m_window(window) { window.installEventFilter(this); }
    ~JobsSeen() override { m_window.removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == &m_window && e->type() == WM_PRINT_PROGRESS) {
            const auto& progress = static_cast<const PrintProgressEvent&>(*e);
            if (progress.kind == PrintProgressEvent::Kind::DocumentDone)
                outcomes.insert(progress.documentPath, progress.outcome);
        }
        return false;
    }
    QHash<QString, DocumentOutcome> outcomes;

private:
    QWidget& m_window;
};

} // namespace

TEST(RowTickets, RowsWithTicketsOfTheirOwnPrintBesideTheBatchs) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString two = FixturePath("two-pages.pdf"), twelve = FixturePath("twelve-pages.pdf"),
                  xps = FixturePath("two-pages.xps");
    {
        DialogFixture f;
        ASSERT_TRUE(settledOn(f, widePrinter()));
        // The batch's ticket from the 设置 group: A3 from tray 1, pages "2".
        choose(f, ControlId::kPaper, QStringLiteral("A3"));
        choose(f, ControlId::kTray, QStringLiteral("纸盒 1"));
        static_cast<QLineEdit*>(f.dialog->GetDlgItem(ControlId::kPages))->setText(QStringLiteral("2"));
        f.dialog->AddDocumentRows({two, twelve, xps});
        // Two rows selected, one ticket for both from the row menu.
        f.dialog->SelectRows({f.dialog->documentList().rowOf(twelve), f.dialog->documentList().rowOf(xps)});
        PrintTicket own;
        own.pages.ranges = QStringLiteral("1");
        own.copies = 2;
        own.paper = PaperChoice::named("iso_b5_176x250mm");
        own.tray = "tray-2";
        f.prompts->ticketToChoose = TicketChoice{own};
        ASSERT_TRUE(f.dialog->PrepareRowMenu(f.dialog->documentList().rowOf(twelve)));
        f.dialog->OnTicketSettings();
        EXPECT_EQ(f.prompts->ticketRows, 2);
        // The dialog opens on the batch's ticket for rows without their own.
        ASSERT_TRUE(f.prompts->ticketShown);
        EXPECT_EQ(f.prompts->ticketShown->paper, PaperChoice::named("iso_a3_297x420mm"));
        const DocumentListModel& list = f.dialog->documentList();
        for (const QString& path : {twelve, xps}) {
            const QModelIndex cell = list.index(list.rowOf(path), DocumentListModel::PathColumn);
            EXPECT_FALSE(list.data(cell, Qt::DecorationRole).isNull()) << "the marker";
            EXPECT_TRUE(
                list.data(cell, Qt::ToolTipRole).toString().contains(QStringLiteral("本文档的打印设置")));
            EXPECT_TRUE(list.data(cell, Qt::ToolTipRole).toString().contains(QStringLiteral("纸盒 2")));
        }
        EXPECT_TRUE(list.data(list.index(list.rowOf(two), 0), Qt::DecorationRole).isNull());

        JobsSeen seen(*f.dialog);
        static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
        ASSERT_TRUE(f.dialog->currentBatch());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning() && seen.outcomes.size() == 3; },
                                       120000));
        const DocumentOutcome& batchRow = seen.outcomes.value(two);
        ASSERT_TRUE(batchRow.printed()) << batchRow.reason().toStdString();
        EXPECT_EQ(batchRow.pagesRendered, 1);
        ASSERT_EQ(batchRow.jobIds.size(), 1);
        EXPECT_EQ(jobPaper(batchRow.jobIds[0]), std::make_pair(42000, QByteArray("tray-1")));
        for (const QString& path : {twelve, xps}) {
            const DocumentOutcome& ownRow = seen.outcomes.value(path);
            ASSERT_TRUE(ownRow.printed()) << ownRow.reason().toStdString();
            EXPECT_EQ(ownRow.pagesRendered, 1);
            ASSERT_EQ(ownRow.jobIds.size(), 2);
            for (const int job : ownRow.jobIds)
                EXPECT_EQ(jobPaper(job), std::make_pair(25000, QByteArray("tray-2")));
        }

        // 跟随批次设置 gives a row back to the batch.
        f.dialog->SelectRows({f.dialog->documentList().rowOf(xps)});
        f.prompts->ticketToChoose = TicketChoice{std::nullopt};
        f.dialog->OnTicketSettings();
        EXPECT_FALSE(list.ticket(list.rowOf(xps)));
        EXPECT_TRUE(list.ticket(list.rowOf(twelve)));

        // On a printer without tray 2 the row's ticket is refused before anything prints.
        ASSERT_TRUE(settledOn(f, TestPrinterName()));
        const Batch* before = f.dialog->currentBatch();
        f.dialog->SelectRows({f.dialog->documentList().rowOf(twelve)});
        // "再打印一次？" for a finished row: yes.
        f.prompts->answers = {DialogPrompts::Answer::Yes};
        f.dialog->OnPrintAgain();
        EXPECT_EQ(f.dialog->currentBatch(), before) << "no batch started";
        ASSERT_FALSE(f.prompts->asked.isEmpty());
        EXPECT_TRUE(f.prompts->asked.last().text.contains(QStringLiteral("没有纸张“B5”，可选：")))
            << f.prompts->asked.last().text.toStdString();
        EXPECT_TRUE(f.prompts->asked.last().text.contains(QStringLiteral("信纸（Letter）")));
    }
    // The batch's pages, paper and tray start the next window; copies start at 1.
    DialogFixture next(false);
    ASSERT_TRUE(settledOn(next, widePrinter()));
    EXPECT_EQ(static_cast<QLineEdit*>(next.dialog->GetDlgItem(ControlId::kPages))->text(),
              QStringLiteral("2"));
    EXPECT_EQ(box(next, ControlId::kPaper)->currentText(), QStringLiteral("A3"));
    EXPECT_EQ(box(next, ControlId::kTray)->currentText(), QStringLiteral("纸盒 1"));
    EXPECT_EQ(box(next, ControlId::kCopies)->currentText(), QStringLiteral("1"));
}

// Pages typed wrong stop a start with why; the row dialog does not close on them either.
TEST(RowTickets, PagesTypedWrongAreSaidAndNothingStarts) {
    DialogFixture f;
    f.dialog->AddDocumentRow(FixturePath("two-pages.pdf"));
    static_cast<QLineEdit*>(f.dialog->GetDlgItem(ControlId::kPages))->setText(QStringLiteral("1-2,abc"));
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    EXPECT_FALSE(f.dialog->currentBatch());
    ASSERT_FALSE(f.prompts->asked.isEmpty());
    EXPECT_TRUE(f.prompts->asked.last().text.startsWith(QStringLiteral("页码无效：页码“abc”无效")))
        << f.prompts->asked.last().text.toStdString();

    PrinterOptions offered;
    offered.media = {{"iso_a4_210x297mm", 21000, 29700}, {"iso_a3_297x420mm", 29700, 42000}};
    offered.trays = {"tray-1", "tray-2"};
    TicketDialog dialog(PrintTicket{}, offered, 1);
    dialog.pagesEdit()->setText(QStringLiteral("3-1"));
    dialog.acceptTicket();
    EXPECT_FALSE(dialog.choice());
    dialog.pagesEdit()->setText(QStringLiteral("1-3，8"));
    dialog.paperBox()->setCurrentIndex(dialog.paperBox()->findText(QStringLiteral("A3")));
    dialog.trayBox()->setCurrentIndex(dialog.trayBox()->findText(QStringLiteral("纸盒 2")));
    dialog.acceptTicket();
    ASSERT_TRUE(dialog.choice() && dialog.choice()->ticket);
    EXPECT_EQ(dialog.choice()->ticket->pages.ranges, QStringLiteral("1-3，8"));
    EXPECT_EQ(dialog.choice()->ticket->paper, PaperChoice::named("iso_a3_297x420mm"));
    EXPECT_EQ(dialog.choice()->ticket->tray, QByteArray("tray-2"));
}

// A ticket saved as a preset comes back whole in the next dialog.
TEST(RowTickets, PresetsAreSavedAndChosenByName) {
    ForgetRememberedChoices();
    PrinterOptions offered;
    offered.media = {{"iso_a4_210x297mm", 21000, 29700}, {"na_letter_8.5x11in", 21590, 27940}};
    offered.trays = {"main", "photo"};
    PrintTicket saved;
    saved.pages = {QStringLiteral("2-"), PageSubset::Even, true};
    saved.copies = 3;
    saved.paper = PaperChoice::named("na_letter_8.5x11in");
    saved.tray = "photo";
    saved.quality = PrintQuality::Fine;
    saved.manualDuplex = ManualDuplex::EachDocument; // offered: the printer has no duplex
    saved.imposing = {6, false, CellOrder::DownThenAcross, true};
    {
        TicketDialog dialog(saved, offered, 1);
        dialog.askPresetName = [](QWidget*) { return QStringLiteral("信纸/偶数页"); };
        dialog.saveAsPreset();
        EXPECT_EQ(dialog.presetBox()->currentText(), QStringLiteral("信纸/偶数页"));
    }
    EXPECT_EQ(TicketPresetNames(), QStringList{QStringLiteral("信纸/偶数页")});
    TicketDialog next(PrintTicket{}, offered, 1);
    const int preset = next.presetBox()->findText(QStringLiteral("信纸/偶数页"));
    ASSERT_GE(preset, 0);
    next.presetBox()->setCurrentIndex(preset);
    emit next.presetBox()->activated(preset);
    const std::optional<PrintTicket> shown = next.ticket();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, saved);

    // A booklet is two to a side in its own order: the number and order boxes are greyed and not taken.
    next.imposingBoxes().booklet->setChecked(true);
    EXPECT_FALSE(next.imposingBoxes().numberUp->isEnabled());
    EXPECT_FALSE(next.imposingBoxes().order->isEnabled());
    EXPECT_EQ(next.ticket()->imposing, (Imposing{1, true, CellOrder::AcrossThenDown, true}));
    next.imposingBoxes().booklet->setChecked(false);
    next.imposingBoxes().numberUp->setCurrentIndex(0);
    EXPECT_FALSE(next.imposingBoxes().border->isEnabled()); // one page a side has no border
    EXPECT_EQ(next.ticket()->imposing, Imposing{});
}
