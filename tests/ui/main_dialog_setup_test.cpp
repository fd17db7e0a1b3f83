/*
 * Checks the main dialog as it stands right after construction, then how it closes and what its
 * links open. Tests that need a window build their own DialogFixture and reach controls by id
 * through GetDlgItem, while the printer rule and the font fitting are called directly, without a
 * window. Questions the dialog asks are answered and recorded by the fixture's scripted prompts,
 * so a test sets the answers first and reads the record afterwards. The print server and default
 * printer come from process-wide environment variables, which must be set before the dialog is
 * built and put back within the same test.
 */
#include "dialog_fixture.h"
#include "engine/batch/print_job.h"
#include "platform/dialog_units.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "tests/support/test_paths.h"
#include "ui/interface_texts.h"
#include "ui/web_links.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cups/cups.h>
#include <gtest/gtest.h>

namespace {

// The cast is unchecked, so the id passed by the caller must belong to a combo box.
QStringList Items(QWidget* combo) {
    auto* box = static_cast<QComboBox*>(combo);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Points the print system client at another server for the life of the object.
class CupsServerOverride {
public:
    // The old value is read in the initializer list, before the body overwrites the variable.
    explicit CupsServerOverride(const QByteArray& server) : m_saved(qgetenv("CUPS_SERVER")) {
        qputenv("CUPS_SERVER", server);
        cupsSetServer(nullptr); // forget the server the client library read before
    }
    ~CupsServerOverride() {
        // qgetenv returns an empty array both for an unset variable and for an empty one, so
        // either case ends as unset.
        if (m_saved.isEmpty())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", m_saved);
        // The client library is reset again here, otherwise later tests would go on using the
        // overridden server.
        cupsSetServer(nullptr);
    }

private:
    QByteArray m_saved;
};

} // namespace

TEST(MainDialogSetUp, TextsOfWindowAndControls) {
    DialogFixture f;
    EXPECT_EQ(f.dialog->windowTitle(), QStringLiteral("Velmira V8.0    <支持PDF、XPS文档批量打印>"));
    const std::pair<int, const char*> buttons[] = {
        {ControlId::kAddFiles, "添加文件"},  {ControlId::kRemoveFile, "移除文件"},
        {ControlId::kClearList, "清空列表"}, {ControlId::kStart, "开始转换"},
        {ControlId::kAboutUs, "关于我们"},   {ControlId::kVisitWebSite, "访问官网"},
        {ControlId::kAddFolder, "添加目录"},
    };
    for (const auto& [id, text] : buttons) {
        // qobject_cast gives null for a missing control as well as for one of another class. The
        // loop then moves on, so one bad id does not hide the results for the remaining buttons.
        auto* button = qobject_cast<QPushButton*>(f.dialog->GetDlgItem(id));
        EXPECT_NE(button, nullptr) << id;
        if (!button)
            continue;
        EXPECT_EQ(button->text(), QString::fromUtf8(text)) << id;
        EXPECT_FALSE(button->isHidden()) << id;
    }
    EXPECT_TRUE(f.dialog->GetDlgItem(ControlId::kOk)->isHidden());
    EXPECT_TRUE(f.dialog->GetDlgItem(ControlId::kCancel)->isHidden());
    EXPECT_EQ(static_cast<QLabel*>(f.dialog->GetDlgItem(ControlId::kCopiesLabel))->text(),
              QStringLiteral("打印份数:"));
    const QAbstractItemModel* list = f.dialog->documentListView()->model();
    EXPECT_EQ(list->headerData(0, Qt::Horizontal).toString(), QStringLiteral("文件路径"));
    EXPECT_EQ(list->headerData(1, Qt::Horizontal).toString(), QStringLiteral("转换状态"));
    EXPECT_FALSE(g_uiFontFace.isEmpty());
}

TEST(MainDialogSetUp, FixedSizeFromLayoutAndColumnsFillListWidth) {
    DialogFixture f;
    // Expected sizes are worked out from the dialog's own font, so the test holds whatever pixel
    // size that font has on the machine.
    const DialogUnits units(f.dialog->font());
    // The 设置 group's second column (pages, paper, tray) widens the original 421 units.
    EXPECT_EQ(f.dialog->size(), QSize(units.toPixelsX(548), units.toPixelsY(380)));
    EXPECT_EQ(f.dialog->minimumSize(), f.dialog->maximumSize());
    EXPECT_EQ(f.dialog->GetDlgItem(ControlId::kRemoveFile)->geometry(), units.toPixels(326, 248, 50, 18));
    QTableView* view = f.dialog->documentListView();
    EXPECT_EQ(view->geometry(), units.toPixels(7, 74, 272, 259));
    // The frame is taken off on both sides, which leaves the inner width before any scroll bar
    // takes its part.
    const int width = view->width() - 2 * view->frameWidth();
    f.dialog->show();
    // Without and with a vertical scroll bar: the columns fill the client width exactly, the status
    // column keeps its share, and the list never scrolls sideways.
    for (int rows : {2, 200}) {
        QStringList paths;
        for (int i = paths.size(); i < rows; ++i)
            paths << QStringLiteral("/docs/a-rather-long-folder-name/document-%1.pdf").arg(i);
        f.dialog->documentList().clear();
        f.dialog->AddDocumentRows(paths);
        QTest::qWait(50); // the view lays itself out from a timer
        EXPECT_EQ(view->verticalScrollBar()->isVisible(), rows == 200);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << rows;
        // The share is taken from the width without the scroll bar and cut to whole pixels: an
        // inner width of 405 gives 60. The status column is therefore the same in both passes, and
        // the path column gives up the room for the bar.
        EXPECT_EQ(view->columnWidth(1), static_cast<int>(0.15 * width)) << rows;
        // The viewport excludes a visible scroll bar, so this sum shrinks in the 200-row pass.
        EXPECT_EQ(view->columnWidth(0) + view->columnWidth(1), view->viewport()->width()) << rows;
    }
}

TEST(MainDialogSetUp, CopiesAndOrientationBoxes) {
    DialogFixture f;
    const QStringList copies = Items(f.dialog->GetDlgItem(ControlId::kCopies));
    // Stops the test here on a wrong count, because first() and last() must not be called on an
    // empty list.
    ASSERT_EQ(copies.size(), 300);
    EXPECT_EQ(copies.first(), QStringLiteral("1"));
    EXPECT_EQ(copies.last(), QStringLiteral("300"));
    EXPECT_EQ(static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kCopies))->currentText(),
              QStringLiteral("1"));
    EXPECT_EQ(Items(f.dialog->GetDlgItem(ControlId::kOrientation)), QStringList({"纵向", "横向"}));
    EXPECT_EQ(static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kOrientation))->currentIndex(), 0);
}

TEST(MainDialogSetUp, DefaultPrinterRule) {
    const QStringList five = {"A", "B", "Office", "D", "E"};
    struct Case {
        QStringList printers;
        QString defaultName;
        int selected;
    } cases[] = {
        {five, "Office", 2},                      // the default among others
        {five, "office", 0},                      // letter case counts: no match, the first
        {five, "", 0},                            // no default
        {{"A", "Office", "Office"}, "Office", 2}, // several matches: the last
        {{}, "Office", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultPrinterIndex(c.printers, c.defaultName), c.selected) << c.defaultName.toStdString();
}

TEST(MainDialogSetUp, PrintersOfThePrintServerThenPdfDestination) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    // The print system takes PRINTER as the user's default destination.
    qputenv("PRINTER", TestPrinterName().toUtf8());
    DialogFixture f;
    qunsetenv("PRINTER");
    const QStringList printers = Spooler().printerNames();
    ASSERT_TRUE(printers.contains(TestPrinterName()));
    // The PDF entry is appended to a copy, so the list of real printers stays as the spooler
    // returned it.
    EXPECT_EQ(Items(f.dialog->GetDlgItem(ControlId::kPrinter)), QStringList(printers)
                                                                    << Spooler::kPdfDestination);
    auto* box = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    EXPECT_EQ(box->currentText(), TestPrinterName());
}

TEST(MainDialogSetUp, NoPrintSystemLeavesOnlyThePdfDestination) {
    // Declared before the fixture so that it is in force when the dialog is built and, as locals
    // are destroyed in reverse order, until the dialog is gone.
    const CupsServerOverride deadServer("127.0.0.1:1");
    DialogFixture f;
    EXPECT_EQ(Items(f.dialog->GetDlgItem(ControlId::kPrinter)),
              QStringList({QStringLiteral("打印到PDF文件")}));
    EXPECT_EQ(static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter))->currentIndex(), 0);
    EXPECT_EQ(static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kCopies))->currentText(),
              QStringLiteral("1"));
}

TEST(MainDialogClosing, EscAndCloseBoxAskAndOnlyYesCloses) {
    DialogFixture f;
    f.dialog->show();
    f.dialog->documentList().addOnTop({"/docs/a.pdf"});

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the effect can be checked on the next line.
    QCoreApplication::sendEvent(f.dialog.get(), &esc); // unanswered: No
    EXPECT_TRUE(f.dialog->isVisible());
    EXPECT_FALSE(f.dialog->close());
    EXPECT_TRUE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->documentList().rowCount(), 1);
    const ScriptedPrompts::Message question{"您确定要退出吗 ?", DialogPrompts::Buttons::YesNo};
    // One question comes from Esc and one from close(); a second prompt for either of them would
    // make the list longer and fail here.
    EXPECT_EQ(f.prompts->asked, QList<ScriptedPrompts::Message>({question, question}));

    f.prompts->answers = {DialogPrompts::Answer::Yes};
    EXPECT_TRUE(f.dialog->close());
    EXPECT_FALSE(f.dialog->isVisible());
    EXPECT_EQ(f.dialog->result(), QDialog::Rejected);
}

TEST(MainDialogClosing, EnterNeverCloses) {
    DialogFixture f;
    f.dialog->show();
    // Covers the list, a combo box and the dialog itself. A key that the focused widget ignores
    // travels up to its parents, so the dialog has to withstand it there too.
    for (QWidget* focus :
         {static_cast<QWidget*>(f.dialog->documentListView()), f.dialog->GetDlgItem(ControlId::kOrientation),
          static_cast<QWidget*>(f.dialog.get())}) {
        focus->setFocus();
        // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them as
        // different keys.
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(focus, &press);
        }
    }
    // Calls the slot behind a default OK button directly, so the rule does not rest on key
    // handling alone.
    f.dialog->accept();
    EXPECT_TRUE(f.dialog->isVisible());
    EXPECT_TRUE(f.prompts->asked.isEmpty());
}

TEST(MainDialogLinks, AboutItemAboutButtonAndWebSite) {
    DialogFixture f;
    f.dialog->show();
    // actions() returns a list by value, so removing the hidden items below leaves the menu itself
    // as it was.
    QList<QAction*> items = f.dialog->contextMenu()->actions();
    // "重试失败的文档" shows only once a batch left failed rows; "导出报告…" and the list's order follow the
    // about item.
    items.removeIf([](QAction* item) { return !item->isVisible(); });
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("关于 Tarnwick(&A)..."));
    EXPECT_EQ(items[1]->text(), QStringLiteral("导出报告…"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("排序"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("上移"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("下移"));

    // Both ways open the same modal about box, which the test closes as soon as it shows.
    QStringList opened;
    // Must be called before the box is opened, since opening it blocks the caller. The zero timer
    // fires inside the box's own event loop, notes the class of the active modal window and closes
    // it, which lets the blocked call return. If no modal window is up, "none" is recorded and the
    // comparison below fails.
    auto closeAbout = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            opened << (modal ? modal->metaObject()->className() : "none");
            if (modal)
                modal->close();
        });
    };
    closeAbout();
    items[0]->trigger();
    closeAbout();
    static_cast<QPushButton*>(f.dialog->GetDlgItem(ControlId::kAboutUs))->click();
    EXPECT_EQ(opened, QStringList({"CAboutDlg", "CAboutDlg"}));

    // Declared before the opener, which writes into it and is destroyed first.
    QList<QUrl> urls;
    const ScopedUrlOpener watch([&](const QUrl& url) {
        urls << url;
        return true;
    });
    static_cast<QPushButton*>(f.dialog->GetDlgItem(ControlId::kVisitWebSite))->click();
    EXPECT_EQ(urls, QList<QUrl>({QUrl(Texts::kWebSiteAddress)}));
}

// A window whose designed size does not fit the screen (a large scale factor) is laid out with a smaller
// font; where it fits it keeps the dialog font.
TEST(MainDialogSetUp, DialogFontShrinksToFitTheScreen) {
    const QSize layout(421, 380);
    const QFont designed = DialogUnits::dialogFont();
    // With ample room the designed font has to come back unchanged, not enlarged to fill the
    // space.
    EXPECT_EQ(DialogUnits::dialogFontFitting(layout, QSize(10000, 10000)), designed);
    const DialogUnits full(designed);
    const QSize fullSize(full.toPixelsX(layout.width()), full.toPixelsY(layout.height()));
    // Only the height is short, at eight tenths: a full height of 760 pixels leaves 608. The width
    // still fits exactly, so the height alone must force the smaller font.
    const QSize room(fullSize.width(), fullSize.height() * 8 / 10);
    const QFont smaller = DialogUnits::dialogFontFitting(layout, room);
    EXPECT_LT(smaller.pointSizeF(), designed.pointSizeF());
    // Measures the layout again with the font that was returned, because a smaller point size by
    // itself does not prove that the window fits.
    const DialogUnits units(smaller);
    EXPECT_LE(units.toPixelsY(layout.height()), room.height());
    EXPECT_LE(units.toPixelsX(layout.width()), room.width());
}
