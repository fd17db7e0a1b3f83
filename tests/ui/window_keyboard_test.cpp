/*
 * Sends real key events to the window's list and buttons and reads the outcome from the rows left
 * and the questions recorded by the scripted prompts. Each test, and each case of the removal
 * table, builds its own fixture, so the recorded questions belong to that case alone. Answers are
 * queued before the key is pressed, because the prompt is answered while the key is being handled.
 */
#include "dialog_fixture.h"
#include "res/dialog_templates.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

void Press(QWidget* widget, Qt::Key key) {
    QTest::keyClick(widget, key);
}

void SelectRows(QTableView* view, std::initializer_list<int> rows) {
    // Select adds to what is already selected, so the old selection goes first. An empty list
    // therefore leaves nothing selected.
    view->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

using Message = ScriptedPrompts::Message;
using Buttons = DialogPrompts::Buttons;

} // namespace

TEST(WindowKeyboard, EnterActsOnlyOnTheFocusedButton) {
    DialogFixture f;
    f.dialog->show();
    f.dialog->activateWindow();
    // Keyboard focus takes effect only in an active window, so the focus steps below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.dialog.get()));
    QTableView* view = f.dialog->documentListView();
    // Every button once had focus, "添加文件" first: none may become the window's default.
    for (int id : {ControlId::kAddFiles, ControlId::kStart, ControlId::kAboutUs, ControlId::kRemoveFile}) {
        f.dialog->GetDlgItem(id)->setFocus();
        QCoreApplication::processEvents();
    }
    for (QPushButton* button : f.dialog->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
    // Queued before Enter is pressed on the list: if that key reached the add button, this path
    // would turn up as a row. Still unused after that, it serves the Enter on the focused button
    // further down.
    f.prompts->documentsToOpen = {QStringLiteral("/docs/a.pdf")};
    view->setFocus();
    Press(view, Qt::Key_Return);
    Press(view, Qt::Key_Enter);
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    EXPECT_TRUE(f.rows().isEmpty());

    // The focused button does take Enter.
    auto* add = f.dialog->GetDlgItem(ControlId::kAddFiles);
    add->setFocus();
    Press(add, Qt::Key_Return);
    EXPECT_EQ(f.rows(), QStringList({"/docs/a.pdf"}));
    auto* remove = f.dialog->GetDlgItem(ControlId::kRemoveFile);
    remove->setFocus();
    Press(remove, Qt::Key_Enter);
    // The added row is not selected, so the remove button only asks for a selection.
    EXPECT_EQ(f.prompts->asked, QList<Message>({{WindowTexts::kSelectOne, Buttons::Ok}}));
}

TEST(WindowKeyboard, TabLeavesTheList) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"});
    f.dialog->show();
    f.dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.dialog.get()));
    QTableView* view = f.dialog->documentListView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    Press(view, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), view);
    // Had the table used Tab to move between cells, the current index would have gone on to column
    // 1.
    EXPECT_EQ(view->currentIndex().column(), 0);
}

TEST(WindowKeyboard, DeleteAndBackspaceRemoveTheSelectedRowsAfterAsking) {
    const QStringList four = {"/docs/d.pdf", "/docs/c.pdf", "/docs/b.pdf", "/docs/a.pdf"}; // top down
    // Only the first question needs a queued answer; the notice after it has just an Ok button,
    // and the scripted prompts answer that with Ok by default.
    const QList<Message> confirmed = {{WindowTexts::kConfirmRemove, Buttons::OkCancel},
                                      {WindowTexts::kRemoved, Buttons::Ok}};
    struct Case {
        Qt::Key key;
        std::initializer_list<int> selected;
        QList<DialogPrompts::Answer> answers;
        QStringList left;
        QList<Message> asked;
    } cases[] = {
        {Qt::Key_Delete, {0, 2}, {DialogPrompts::Answer::Ok}, {"/docs/c.pdf", "/docs/a.pdf"}, confirmed},
        {Qt::Key_Backspace, {1, 2, 3}, {DialogPrompts::Answer::Ok}, {"/docs/d.pdf"}, confirmed},
        {Qt::Key_Delete,
         {1},
         {DialogPrompts::Answer::Cancel},
         four,
         {{WindowTexts::kConfirmRemove, Buttons::OkCancel}}},
        {Qt::Key_Delete, {}, {}, four, {{WindowTexts::kSelectOne, Buttons::Ok}}},
    };
    for (const Case& c : cases) {
        DialogFixture f;
        f.dialog->AddDocumentRows({"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf", "/docs/d.pdf"});
        // New rows go on top, so the list reads in the reverse of the order added. Selecting 0 and
        // 2 thus picks d and b, and leaves c and a.
        EXPECT_EQ(f.rows(), four) << c.key;
        SelectRows(f.dialog->documentListView(), c.selected);
        f.prompts->answers = c.answers;
        Press(f.dialog->documentListView(), c.key);
        EXPECT_EQ(f.rows(), c.left) << c.key;
        EXPECT_EQ(f.prompts->asked, c.asked) << c.key;
    }
}

TEST(WindowKeyboard, DeleteDoesNothingWhileRemovingIsLocked) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/docs/a.pdf"});
    SelectRows(f.dialog->documentListView(), {0});
    f.dialog->GetDlgItem(ControlId::kRemoveFile)->setEnabled(false);
    // An Ok is ready, so a removal that got past the disabled button would go through and show up
    // as a missing row.
    f.prompts->answers = {DialogPrompts::Answer::Ok};
    Press(f.dialog->documentListView(), Qt::Key_Delete);
    EXPECT_EQ(f.rows(), QStringList({"/docs/a.pdf"}));
    EXPECT_TRUE(f.prompts->asked.isEmpty());
}
