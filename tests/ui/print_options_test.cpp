#include "dialog_fixture.h"
#include "engine/batch/batch.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"
#include "ui/remembered_choices.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString DuplexPrinterName() {
    return qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"));
}

QComboBox* Box(const DialogFixture& f, int id) {
    return static_cast<QComboBox*>(f.dialog->GetDlgItem(id));
}

QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The printer list has arrived and the chosen printer has said what it offers.
bool Settled(const DialogFixture& f) {
    return ProcessEventsUntil(
        [&] {
            return Box(f, ControlId::kPrinter)->findText(TestPrinterName()) >= 0 &&
                   !f.dialog->printerOptionsPending();
        },
        20000);
}

// Chooses an entry as the user does, by its text.
void Choose(const DialogFixture& f, int id, const QString& text) {
    QComboBox* box = Box(f, id);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

} // namespace

// Duplex and colour are offered as the chosen printer offers them, with its own default selected, and
// follow the printer box; a box not offered sends nothing.
TEST(PrintOptions, BoxesFollowThePrinterBox) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    DialogFixture f;
    ASSERT_TRUE(Settled(f));
    EXPECT_EQ(Items(Box(f, ControlId::kQuality)), QStringList({"标准", "精细"}));
    EXPECT_EQ(Box(f, ControlId::kQuality)->currentText(), "标准");
    const struct {
        const char* name;
        QString printer;
        QStringList sides;
        bool sidesOffered;
        QStringList colors;
        bool colorsOffered;
        QString color;
        JobOptions sent;
    } cases[] = {
        {"one-sided colour printer",
         TestPrinterName(),
         {"单面"},
         false,
         {"彩色", "黑白"},
         true,
         "彩色",
         {Sides::QueueDefault, ColorMode::Color}},
        {"two-sided black-and-white printer",
         DuplexPrinterName(),
         {"单面", "双面长边", "双面短边"},
         true,
         {"黑白"},
         false,
         "黑白",
         {Sides::OneSided, ColorMode::QueueDefault}},
        {"PDF destination",
         Spooler::kPdfDestination,
         {"单面"},
         false,
         {"彩色", "黑白"},
         true,
         "彩色",
         {Sides::QueueDefault, ColorMode::Color}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(f, ControlId::kPrinter, c.printer);
        // Asked in the background: the window goes on meanwhile. A row that does not settle fails alone.
        if (!Settled(f)) {
            ADD_FAILURE() << "the option boxes did not settle";
            continue;
        }
        EXPECT_EQ(Items(Box(f, ControlId::kSides)), c.sides);
        EXPECT_EQ(Box(f, ControlId::kSides)->currentText(), "单面");
        EXPECT_EQ(Box(f, ControlId::kSides)->isEnabled(), c.sidesOffered);
        EXPECT_EQ(Items(Box(f, ControlId::kColor)), c.colors);
        EXPECT_EQ(Box(f, ControlId::kColor)->currentText(), c.color);
        EXPECT_EQ(Box(f, ControlId::kColor)->isEnabled(), c.colorsOffered);
        EXPECT_EQ(f.dialog->SelectedJobOptions(), c.sent);
    }
}

// What a batch starts with is read into it, and the next window starts with the printer, quality, duplex
// and colour last used; copies and orientation start afresh.
TEST(PrintOptions, ChoicesGoIntoTheBatchAndTheNextWindowStartsWithThem) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    {
        DialogFixture f;
        ASSERT_TRUE(Settled(f));
        Choose(f, ControlId::kPrinter, DuplexPrinterName());
        ASSERT_TRUE(Settled(f));
        Choose(f, ControlId::kSides, "双面长边");
        Choose(f, ControlId::kQuality, "精细");
        Choose(f, ControlId::kCopies, "2");
        Choose(f, ControlId::kOrientation, "横向");
        Choose(f, ControlId::kNumberUp, "4");
        f.dialog->AddDocumentRow(FixturePath("two-pages.pdf"));
        static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
        ASSERT_TRUE(f.dialog->currentBatch());
        EXPECT_EQ(f.dialog->currentBatch()->ticket.quality, PrintQuality::Fine);
        EXPECT_EQ(f.dialog->currentBatch()->ticket.options,
                  (JobOptions{Sides::TwoSidedLongEdge, ColorMode::QueueDefault}));
        EXPECT_EQ(f.dialog->currentBatch()->ticket.imposing.numberUp, 4);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, 120000));
    }
    DialogFixture next(false);
    ASSERT_TRUE(Settled(next));
    EXPECT_EQ(Box(next, ControlId::kPrinter)->currentText(), DuplexPrinterName());
    EXPECT_EQ(Box(next, ControlId::kQuality)->currentText(), "精细");
    EXPECT_EQ(Box(next, ControlId::kSides)->currentText(), "双面长边");
    EXPECT_EQ(Box(next, ControlId::kCopies)->currentText(), "1");
    EXPECT_EQ(Box(next, ControlId::kOrientation)->currentText(), "纵向");
    EXPECT_EQ(Box(next, ControlId::kNumberUp)->currentText(), "4");

    // A printer without duplex shows its own one-sided; back on the two-sided one the choice holds.
    Choose(next, ControlId::kPrinter, TestPrinterName());
    ASSERT_TRUE(Settled(next));
    EXPECT_EQ(Box(next, ControlId::kSides)->currentText(), "单面");
    Choose(next, ControlId::kPrinter, DuplexPrinterName());
    ASSERT_TRUE(Settled(next));
    EXPECT_EQ(Box(next, ControlId::kSides)->currentText(), "双面长边");
}

// A remembered printer that is gone, or a settings file that is damaged, leaves the window as it starts
// with nothing remembered; a settings file that cannot be written keeps nothing and stops nothing.
TEST(PrintOptions, GonePrinterOrDamagedSettingsFallBackToTheDefaults) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QString fresh;
    {
        DialogFixture reference;
        ASSERT_TRUE(Settled(reference));
        fresh = Box(reference, ControlId::kPrinter)->currentText();
    }
    const struct {
        const char* name;
        QByteArray contents;
    } cases[] = {
        {"gone printer", "[Settings]\nPrinter=NoSuchQueue\nPrintToPdf=false\nQuality=fine\n"},
        {"damaged file", QByteArray("[Settings\n\x00\xff\xfe=\n[[", 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRememberedChoices();
        QDir().mkpath(QFileInfo(SettingsFilePath()).path());
        QFile file(SettingsFilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ADD_FAILURE() << "cannot write " << SettingsFilePath().toStdString();
            continue;
        }
        file.write(c.contents);
        file.close();
        DialogFixture f(false);
        EXPECT_TRUE(Settled(f));
        EXPECT_EQ(Box(f, ControlId::kPrinter)->currentText(), fresh);
    }

    // The settings file's place is taken by a folder: nothing is kept, and the next start is plain.
    ForgetRememberedChoices();
    QFile::remove(SettingsFilePath());
    ASSERT_TRUE(QDir().mkpath(SettingsFilePath()));
    RememberedChoices choices;
    choices.destination = PrintDestination::Queue(DuplexPrinterName());
    EXPECT_FALSE(SaveRememberedChoices(choices));
    EXPECT_FALSE(LoadRememberedChoices().destination);
    QDir(SettingsFilePath()).removeRecursively();
}

// In the fine mode a page the vector path cannot write goes as its sheet: the row reads 完成 and its tooltip
// says which page went so.
TEST(PrintOptions, FinePageThatWentAsASheetIsNamedInTheRowsTooltip) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    ASSERT_TRUE(Settled(f));
    QComboBox* printer = Box(f, ControlId::kPrinter);
    const int pdf = printer->findData(WindowTexts::kPdfDestinationEntry);
    ASSERT_GE(pdf, 0);
    printer->setCurrentIndex(pdf);
    emit printer->activated(pdf);
    ASSERT_TRUE(Settled(f));
    Choose(f, ControlId::kQuality, "精细");
    f.dialog->AddDocumentRow(FixturePath("bulky-content.pdf"));
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->batchRunning(); }, 120000));
    EXPECT_EQ(f.dialog->documentList().status(0), WindowTexts::kDone);
    EXPECT_TRUE(f.dialog->documentList().toolTip(0).startsWith("第 1 页无法按精细模式打印"))
        << f.dialog->documentList().toolTip(0).toStdString();
}

// A booklet needs a printer that prints both sides: on a one-sided one the start says so and nothing prints.
TEST(PrintOptions, BookletOnAOneSidedPrinterIsRefusedAtTheStart) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    DialogFixture f;
    ASSERT_TRUE(Settled(f));
    Choose(f, ControlId::kPrinter, TestPrinterName());
    ASSERT_TRUE(Settled(f));
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kBooklet))->click();
    EXPECT_FALSE(Box(f, ControlId::kNumberUp)->isEnabled());
    f.dialog->AddDocumentRow(FixturePath("two-pages.pdf"));
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kStart))->click();
    EXPECT_FALSE(f.dialog->currentBatch()) << "no batch started";
    ASSERT_FALSE(f.prompts->asked.isEmpty());
    EXPECT_TRUE(f.prompts->asked.last().text.contains(
        QStringLiteral("打印机“%1”不能双面打印，无法打印小册子").arg(TestPrinterName())))
        << f.prompts->asked.last().text.toStdString();
}
