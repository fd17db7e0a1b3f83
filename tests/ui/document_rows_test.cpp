/*
 * Drives the dialog's document list through the fixture: rows are added, their states set straight
 * on the model, and row menus fetched with PrepareRowMenu so that their actions can be triggered
 * from code. Effects are read from outside, on the clipboard, in the URLs caught by a scoped
 * opener and in the order of the rows. Rows are looked up by path, because each added document
 * goes on top and shifts the numbers below it.
 */
#include "dialog_fixture.h"
#include "platform/file_names.h"
#include "tests/support/test_files.h"
#include "ui/web_links.h"
#include "ui/window_texts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The whole text has to match; null means the menu has no such entry.
QAction* Action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

TEST(DocumentRowMenu, CopiesTheReasonOfAFailedRowOnly) {
    DialogFixture f;
    f.dialog->AddDocumentRows({"/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"}); // c on top
    DocumentListModel& list = f.dialog->documentList();
    list.setState(list.rowOf("/docs/a.pdf"), RowState::Failed, QStringLiteral("无法打开文档: 文件已损坏"));
    list.setState(list.rowOf("/docs/b.pdf"), RowState::Done);
    list.setProgress(list.rowOf("/docs/c.pdf"), 3, 7);

    // A known text first, so the comparison at the end passes only if the triggered action
    // replaced it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    for (const char* path : {"/docs/b.pdf", "/docs/c.pdf"}) {
        QMenu* menu = f.dialog->PrepareRowMenu(list.rowOf(path));
        EXPECT_NE(menu, nullptr) << path;
        if (menu) {
            EXPECT_FALSE(Action(menu, WindowTexts::kCopyReason)->isEnabled()) << path;
        }
    }
    QMenu* menu = f.dialog->PrepareRowMenu(list.rowOf("/docs/a.pdf"));
    QAction* copy = Action(menu, WindowTexts::kCopyReason);
    ASSERT_TRUE(copy->isEnabled());
    // A row added on top while the menu is open shifts the rows: the reason is still the failed one's.
    f.dialog->AddDocumentRows({"/docs/d.pdf"});
    // a.pdf was row 2 when its menu was prepared and is row 3 now. Row 2 holds b.pdf, which has no
    // reason, so an action that kept the number would copy the wrong thing.
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("无法打开文档: 文件已损坏"));
    // Valid rows run from 0 to rowCount() - 1; the numbers just outside either end get no menu.
    EXPECT_EQ(f.dialog->PrepareRowMenu(-1), nullptr);
    EXPECT_EQ(f.dialog->PrepareRowMenu(list.rowCount()), nullptr);
}

TEST(DocumentRowMenu, OpensTheFolderHoldingTheDocument) {
    DialogFixture f;
    // A folder whose name is not UTF-8 and needs escaping in a URL.
    const QString odd = PathFromNative(QByteArray("/data/caf\xe9 #1/report.pdf"));
    f.dialog->AddDocumentRows({"/docs/sub/a.pdf", odd, "/top.xps"});
    QList<QUrl> opened;
    const ScopedUrlOpener watch([&](const QUrl& url) {
        opened << url;
        return true;
    });
    for (const QString& path : {QStringLiteral("/docs/sub/a.pdf"), odd, QStringLiteral("/top.xps")}) {
        QMenu* menu = f.dialog->PrepareRowMenu(f.dialog->documentList().rowOf(path));
        QAction* open = Action(menu, WindowTexts::kOpenContainingFolder);
        EXPECT_TRUE(open->isEnabled()) << path.toStdString();
        open->trigger();
    }
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].toEncoded(), QByteArray("file:///docs/sub"));
    // The byte E9 must come through as it is, not re-encoded as UTF-8, and '#' must be escaped or
    // it would start the URL's fragment.
    EXPECT_EQ(opened[1].toEncoded(), QByteArray("file:///data/caf%E9%20%231"));
    EXPECT_EQ(opened[2].toEncoded(), QByteArray("file:///"));
}

TEST(OutsideDocuments, FoldersAreScannedAndFilesTakenByTheDropRule) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Oldest first from the top, as "添加目录" lists a folder.
    const char* inFolder[] = {"old.pdf", "new.XPS"};
    for (int i = 0; i < 2; ++i) {
        const QString path = folder + u'/' + QString::fromUtf8(inFolder[i]);
        ASSERT_TRUE(WriteTestFile(path, "%PDF-1.4\n"));
        // Times are set by hand, 1000 seconds apart, since two files written in a row could get
        // the same one.
        const utimbuf times{1000000 + i * 1000, 1000000 + i * 1000};
        ASSERT_EQ(::utime(NativeFromPath(path).constData(), &times), 0);
    }
    ASSERT_TRUE(WriteTestFile(folder + "/notes.txt", "x"));
    const QString loose = PathFromNative(QFile::encodeName(dir.path()) + "/\xff-loose.PDF");
    ASSERT_TRUE(WriteTestFile(loose, "%PDF-1.4\n"));

    DialogFixture f;
    const int added = f.dialog->AddOutsideDocuments({
        folder, loose,
        dir.filePath("missing.pdf"), // taken as a drop takes it: printing tells it is missing
        dir.filePath("notes.txt"), dir.filePath("missing-folder"),
        folder + "/old.pdf", // listed already through the folder
    });
    // Two from the folder, the loose file and missing.pdf.
    EXPECT_EQ(added, 4);
    EXPECT_EQ(f.rows(),
              QStringList({dir.filePath("missing.pdf"), loose, folder + "/old.pdf", folder + "/new.XPS"}));
}
