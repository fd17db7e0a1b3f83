// The list's order and what it holds: sorting by name, modification time and folder (the path header and
// the window's menu), rows moved with Ctrl+Up/Ctrl+Down and by a drag within the list, new rows on top,
// and "共 N 个文档，M 页" as page counts arrive in the background.

#include "dialog_fixture.h"
#include "tests/support/test_paths.h"
#include "ui/window_texts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The rows' file names, top down, as one line.
std::string names(const DialogFixture& f) {
    QStringList shown;
    for (const QString& path : f.rows())
        shown << QDir(path).dirName();
    return shown.join(u' ').toStdString();
}

std::string line(const QStringList& names) {
    return names.join(u' ').toStdString();
}

// Files whose modification times run against their names: the newest has the lowest number.
struct Folders {
    QTemporaryDir root;
    QStringList paths;
    Folders() {
        const QStringList files{"b/doc-10.pdf", "a/doc-2.pdf", "b/doc-1.pdf", "a/doc-11.pdf"};
        QDir(root.path()).mkpath(QStringLiteral("a"));
        QDir(root.path()).mkpath(QStringLiteral("b"));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < files.size(); ++i) {
            QFile file(root.filePath(files[i]));
            file.open(QIODevice::WriteOnly);
            file.setFileTime(base.addSecs(3600 * (files.size() - i)), QFileDevice::FileModificationTime);
            paths << file.fileName();
        }
    }
};

} // namespace

TEST(ListOrder, SortsByNameTimeAndFolderAndNewRowsStayOnTop) {
    DialogFixture f;
    const Folders folders;
    f.dialog->AddDocumentRows(folders.paths);
    // As added: each new row on top.
    EXPECT_EQ(names(f), line({"doc-11.pdf", "doc-1.pdf", "doc-2.pdf", "doc-10.pdf"}));
    f.dialog->SortList(ListOrder::Name);
    EXPECT_EQ(names(f), line({"doc-1.pdf", "doc-2.pdf", "doc-10.pdf", "doc-11.pdf"}));
    // The same order again turns it round, as the header's second click does.
    f.dialog->documentListView()->horizontalHeader()->sectionClicked(DocumentListModel::PathColumn);
    EXPECT_EQ(names(f), line({"doc-11.pdf", "doc-10.pdf", "doc-2.pdf", "doc-1.pdf"}));
    f.dialog->SortList(ListOrder::ModificationTime);
    EXPECT_EQ(names(f), line({"doc-11.pdf", "doc-1.pdf", "doc-2.pdf", "doc-10.pdf"}));
    f.dialog->SortList(ListOrder::Folder);
    EXPECT_EQ(f.rows(),
              QStringList({folders.root.filePath("a/doc-2.pdf"), folders.root.filePath("a/doc-11.pdf"),
                           folders.root.filePath("b/doc-1.pdf"), folders.root.filePath("b/doc-10.pdf")}));
    // Sorted, a new row still goes on top.
    f.dialog->AddDocumentRow(folders.root.filePath("a/doc-0.pdf"));
    EXPECT_EQ(f.rows().first(), folders.root.filePath("a/doc-0.pdf"));
}

TEST(ListOrder, RowsMoveWithTheKeysAndByADragWithinTheList) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/d/5.pdf", "/d/4.pdf", "/d/3.pdf", "/d/2.pdf", "/d/1.pdf"});
    ASSERT_EQ(names(f), line({"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"}));
    f.dialog->show();
    QTableView* view = f.dialog->documentListView();
    view->setFocus();
    f.dialog->SelectRows({1, 3});
    QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(names(f), line({"1.pdf", "3.pdf", "2.pdf", "5.pdf", "4.pdf"}));
    // The selection goes with the rows; at the bottom the block stops.
    EXPECT_EQ(f.dialog->SelectedRows(), QList<int>({2, 4}));
    QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(names(f), line({"1.pdf", "3.pdf", "2.pdf", "5.pdf", "4.pdf"}));
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(names(f), line({"2.pdf", "1.pdf", "4.pdf", "3.pdf", "5.pdf"}));

    // Dropped on the upper half of the first row: the dragged rows go before it, in their order.
    f.dialog->SelectRows({3, 4});
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-tarnwick-list-rows"), "3");
    const QRect first = view->visualRect(f.dialog->documentList().index(0, 0));
    const QPoint at = view->viewport()->mapTo(f.dialog.get(), first.topLeft() + QPoint(5, 2));
    EXPECT_TRUE(f.dialog->DropRowsOnList(&mime, at));
    EXPECT_EQ(names(f), line({"3.pdf", "5.pdf", "2.pdf", "1.pdf", "4.pdf"}));
    EXPECT_EQ(f.dialog->SelectedRows(), QList<int>({0, 1}));
    // Below the last row: to the end.
    const QPoint below = view->viewport()->mapTo(f.dialog.get(), QPoint(5, view->viewport()->height() - 3));
    EXPECT_TRUE(f.dialog->DropRowsOnList(&mime, below));
    // Files dragged in from outside are no rows of the list.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/d/6.pdf")});
    EXPECT_FALSE(f.dialog->DropRowsOnList(&files, below));
    EXPECT_EQ(names(f), line({"2.pdf", "1.pdf", "4.pdf", "3.pdf", "5.pdf"}));
}

// Pages are counted in the background as rows come; a document that cannot be opened counts none.
TEST(ListOrder, StatusAreaSaysHowManyDocumentsAndPages) {
    DialogFixture f;
    EXPECT_EQ(f.dialog->listSummary(), QStringLiteral("共 0 个文档，0 页"));
    f.dialog->AddDocumentRows(
        {FixturePath("twelve-pages.pdf"), FixturePath("two-pages.xps"), FixturePath("random.pdf")});
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.dialog->listSummary().startsWith(QStringLiteral("共 3 个文档")); }, 5000));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.dialog->listSummary() == QStringLiteral("共 3 个文档，14 页"); }, 60000))
        << f.dialog->listSummary().toStdString();
    f.dialog->documentList().removeRowAt(f.dialog->documentList().rowOf(FixturePath("twelve-pages.pdf")));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.dialog->listSummary() == QStringLiteral("共 2 个文档，2 页"); }, 5000))
        << f.dialog->listSummary().toStdString();
    // Added again, it is not counted again.
    f.dialog->AddDocumentRow(FixturePath("twelve-pages.pdf"));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return f.dialog->listSummary() == QStringLiteral("共 3 个文档，14 页"); }, 5000))
        << f.dialog->listSummary().toStdString();
}
