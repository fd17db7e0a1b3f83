/*
 * Puts documents on the main window's list and takes them off again through handlers, drop events
 * and button clicks, then compares the rows, top down, with what is expected. Each test builds its
 * own DialogFixture, so no rows carry over between tests. Picker results and answers go into
 * f.prompts before the handler that uses them is called, and what the window asked collects in
 * asked until a test clears it. Where no answer is scripted, the expected outcome is that of
 * Cancel. Only the folder test creates files; elsewhere a path alone is enough for a row.
 */
#include "dialog_fixture.h"
#include "platform/file_names.h"
#include "res/dialog_templates.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using Answer = DialogPrompts::Answer;
using Buttons = DialogPrompts::Buttons;
using Message = ScriptedPrompts::Message;

// The enter event has to come first: Qt offers it to the target and then to its parents, and
// delivers the drop to the widget that accepted it. That is how a drop on the list's viewport can
// end at the window. sendEvent returns only after the event was handled, so mime may live on the
// stack.
void Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPointF at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// Select adds to what is already selected, so the old selection is cleared first; Rows widens the
// index in column 0 to the whole row.
void SelectRows(CTarnwickDlg& dialog, std::initializer_list<int> rows) {
    QItemSelectionModel* selection = dialog.documentListView()->selectionModel();
    selection->clearSelection();
    for (int row : rows)
        selection->select(dialog.documentList().index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// setFileTime needs an open file, so the time is set before the destructor closes it. A step that
// fails makes the result false and the steps after it are not run.
bool Touch(const QString& path, const QDateTime& modified) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0 &&
           file.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

TEST(AddDocuments, NewRowsOnTopWaitingAndExactDuplicatesSkipped) {
    DialogFixture f;
    f.prompts->documentsToOpen = {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"};
    f.dialog->OnAddFiles();
    EXPECT_EQ(f.rows(), QStringList({"/d/c.pdf", "/d/b.pdf", "/d/a.pdf"}));
    EXPECT_EQ(f.statuses(), QStringList(3, "待处理"));

    // A listed path is passed over in silence; one differing in letter case is another document.
    f.prompts->documentsToOpen = {"/d/b.pdf", "/d/B.pdf", "/d/b.pdf"};
    // b.pdf is skipped both times and B.pdf goes on top, so three picked paths add one row: 3 + 1
    // = 4.
    f.dialog->OnAddFiles();
    EXPECT_EQ(f.rows(), QStringList({"/d/B.pdf", "/d/c.pdf", "/d/b.pdf", "/d/a.pdf"}));
    EXPECT_TRUE(f.prompts->asked.isEmpty());

    f.dialog->OnAddFiles(); // cancelled picker
    EXPECT_EQ(f.dialog->documentList().rowCount(), 4);
}

TEST(AddDocuments, FolderEndsOldestFirstAboveEarlierRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(Touch(dir.filePath("old.pdf"), now.addDays(-1)));
    ASSERT_TRUE(Touch(dir.filePath("new.xps"), now));
    ASSERT_TRUE(Touch(dir.filePath("notes.txt"), now));

    DialogFixture f;
    f.dialog->AddDocumentRow("/earlier.pdf");
    f.dialog->AddDocumentRow(dir.filePath("new.xps")); // already listed: keeps its row and place
    f.prompts->folderToChoose = dir.path();
    f.dialog->OnAddFolder();
    // Only old.pdf is new here, so it lands on top; new.xps stays above /earlier.pdf, where the
    // second AddDocumentRow put it.
    EXPECT_EQ(f.rows(), QStringList({dir.filePath("old.pdf"), dir.filePath("new.xps"), "/earlier.pdf"}));

    f.dialog->OnAddFolder(); // cancelled picker
    EXPECT_EQ(f.dialog->documentList().rowCount(), 3);
    // A folder that does not exist adds no rows and raises no message.
    f.prompts->folderToChoose = dir.filePath("vanished");
    f.dialog->OnAddFolder();
    EXPECT_EQ(f.dialog->documentList().rowCount(), 3);
    EXPECT_TRUE(f.prompts->asked.isEmpty());
}

TEST(DropDocuments, MixedItemsOnWindowOrList) {
    const QString longChinese = "/文档/" + QString(300, QChar(0x6587)) + ".pdf";
    DialogFixture f;
    f.dialog->show();
    f.dialog->AddDocumentRow("/in/listed.xps");
    Drop(f.dialog.get(), {QUrl::fromLocalFile("/in/report.pdf"), QUrl::fromLocalFile("/in/REPORT.PDF"),
                          QUrl::fromLocalFile("/in/notes.txt"), QUrl::fromLocalFile("/in/listed.xps"),
                          QUrl("https://example.com/remote.pdf"), QUrl::fromLocalFile("/in/folder.xps"),
                          QUrl::fromLocalFile(longChinese)});
    // Four of the seven URLs become rows, the last one on top. folder.xps goes by its ending, and
    // the name of 300 characters, 900 bytes in UTF-8, is kept whole although Linux file systems
    // commonly stop at 255 bytes.
    EXPECT_EQ(f.rows(), QStringList({longChinese, "/in/folder.xps", "/in/REPORT.PDF", "/in/report.pdf",
                                     "/in/listed.xps"}));
    // The list itself takes no drops: they reach the window through it.
    Drop(f.dialog->documentListView()->viewport(), {QUrl::fromLocalFile("/in/on-list.pdf")});
    EXPECT_EQ(f.rows().first(), QStringLiteral("/in/on-list.pdf"));
    // A name that is not UTF-8 keeps its bytes.
    Drop(f.dialog.get(), {QUrl::fromEncoded("file:///in/bad%FF%20name.pdf")});
    EXPECT_EQ(NativeFromPath(f.rows().first()), QByteArray("/in/bad\xff name.pdf"));
    EXPECT_TRUE(f.prompts->asked.isEmpty());
}

TEST(DropDocuments, DocumentRuleIgnoresCaseOfTheEndingOnly) {
    // "/a/pdf" counts without a dot, while one space or letter after the ending rules a path out.
    const std::pair<const char*, bool> cases[] = {
        {"/a/report.pdf", true}, {"/a/REPORT.PDF", true}, {"/a/x.XpS", true},   {"/a/pdf", true},
        {"/a/notes.txt", false}, {"/a/a.pdf ", false},    {"/a/a.pdfx", false}, {"", false},
    };
    for (const auto& [path, isDocument] : cases)
        EXPECT_EQ(CTarnwickDlg::IsDroppedDocument(QString::fromUtf8(path)), isDocument) << path;
}

TEST(RemoveDocument, MessagesAndOnlyTopmostSelectedRowGoes) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/4.pdf", "/3.pdf", "/2.pdf", "/1.pdf"});

    f.dialog->OnRemoveFile();
    EXPECT_EQ(f.prompts->asked, QList<Message>({{"请选择一项", Buttons::Ok}}));

    f.prompts->asked.clear();
    // The last path added is on top, so rows 0 to 3 are /1, /2, /3 and /4. Row 3 is selected
    // first, yet row 1, /2.pdf, has to go.
    SelectRows(*f.dialog, {3, 1, 2});
    f.dialog->OnRemoveFile(); // Cancel
    EXPECT_EQ(f.dialog->documentList().rowCount(), 4);

    f.prompts->answers = {Answer::Ok};
    f.dialog->OnRemoveFile();
    EXPECT_EQ(f.rows(), QStringList({"/1.pdf", "/3.pdf", "/4.pdf"}));
    // The first question is from the cancelled run; the success notice follows only the confirmed
    // one.
    EXPECT_EQ(f.prompts->asked, QList<Message>({{"确定删除吗", Buttons::OkCancel},
                                                {"确定删除吗", Buttons::OkCancel},
                                                {"删除成功", Buttons::Ok}}));
    // The removed path may be added again, and the index still finds every row.
    f.dialog->AddDocumentRow("/2.pdf");
    EXPECT_EQ(f.dialog->documentList().rowOf("/2.pdf"), 0);
    EXPECT_EQ(f.dialog->documentList().rowOf("/4.pdf"), 3);
}

TEST(ClearDocuments, MessagesAndCancelKeepsRows) {
    DialogFixture f;
    f.dialog->OnClearList();
    EXPECT_EQ(f.prompts->asked, QList<Message>({{"无可清理文件", Buttons::Ok}}));

    f.prompts->asked.clear();
    f.dialog->AddDocumentRows({"/a.pdf", "/b.xps"});
    f.dialog->OnClearList();
    EXPECT_EQ(f.dialog->documentList().rowCount(), 2);
    f.prompts->answers = {Answer::Ok};
    f.dialog->OnClearList();
    EXPECT_EQ(f.dialog->documentList().rowCount(), 0);
    // The lookup by path has to forget the documents together with their rows.
    EXPECT_FALSE(f.dialog->documentList().contains("/a.pdf"));
    EXPECT_EQ(f.prompts->asked, QList<Message>({{"确定清空列表吗", Buttons::OkCancel},
                                                {"确定清空列表吗", Buttons::OkCancel},
                                                {"删除成功", Buttons::Ok}}));
}

TEST(DocumentButtons, ButtonsRunTheirCommands) {
    DialogFixture f;
    f.prompts->documentsToOpen = {"/x.pdf"};
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kAddFiles))->click();
    // Adding selects no row, so this click only brings the notice, and the clear question below
    // gets no scripted answer: /x.pdf stays. The two different texts show which command each
    // button ran.
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kRemoveFile))->click();
    static_cast<QAbstractButton*>(f.dialog->GetDlgItem(ControlId::kClearList))->click();
    EXPECT_EQ(f.rows(), QStringList({"/x.pdf"}));
    EXPECT_EQ(f.prompts->asked,
              QList<Message>({{"请选择一项", Buttons::Ok}, {"确定清空列表吗", Buttons::OkCancel}}));
}
