/*
 * Turns the user's actions on the document list into calls on m_documentList: picked files and
 * folders, buttons, keys, drops, and paths that arrive through the SingleInstance signal.
 * Additions end in addOnTop, which drops duplicates. Removals note the chosen paths, ask for
 * confirmation, and only then look up the rows again. The event filter and the drop handler first
 * offer an event to the row-ordering methods and treat it as their own only when those decline.
 */
#include "collect/folder_scan.h"
#include "platform/file_names.h"
#include "platform/single_instance.h"
#include "res/dialog_templates.h"
#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr int kNewestFirst = 1;

// Returns an empty list for null data, for data without URLs, and when no URL yields a path; the
// drag handlers read an empty list as "no files here".
QStringList DroppedPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        // The name's own bytes, so a name that is not UTF-8 still opens.
        const QString path = PathFromFileUrl(url);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

} // namespace

void CTarnwickDlg::AddDocumentRow(const QString& path) {
    m_documentList.addOnTop({path});
}

void CTarnwickDlg::AddDocumentRows(const QStringList& paths) {
    m_documentList.addOnTop(paths);
}

void CTarnwickDlg::OnAddFiles() {
    // The chosen paths are taken as they are: the picker's filter already chose the documents.
    AddDocumentRows(m_prompts->openDocuments(this));
}

void CTarnwickDlg::OnAddFolder() {
    const QString folder = m_prompts->chooseFolder(this);
    if (folder.isEmpty())
        return;
    QStringList documents;
    // Newest first, each on top of the one before: the folder reads oldest first from the top.
    CollectFolderDocuments(folder, documents, kNewestFirst);
    AddDocumentRows(documents);
}

void CTarnwickDlg::OnRemoveFile() {
    const QModelIndexList selected = m_documentListView->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        m_prompts->message(this, WindowTexts::kSelectOne, DialogPrompts::Buttons::Ok);
        return;
    }
    // selectedRows() promises no order, so the topmost row is searched for: with rows 5, 2 and 4
    // selected, row 2 is the one removed and the others stay.
    const auto topmost =
        std::min_element(selected.begin(), selected.end(),
                         [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // The path is copied before the question opens, because a row number or model index may mean
    // another document afterwards. If the path has gone by then, rowOf gives -1, which removeRowAt
    // ignores.
    const QString path = m_documentList.path(topmost->row());
    if (m_prompts->message(this, WindowTexts::kConfirmRemove, DialogPrompts::Buttons::OkCancel) !=
        DialogPrompts::Answer::Ok)
        return;
    // Found again by its path: the list may have changed while the question was open.
    m_documentList.removeRowAt(m_documentList.rowOf(path));
    m_prompts->message(this, WindowTexts::kRemoved, DialogPrompts::Buttons::Ok);
}

void CTarnwickDlg::OnClearList() {
    if (m_documentList.rowCount() == 0) {
        m_prompts->message(this, WindowTexts::kNothingToClear, DialogPrompts::Buttons::Ok);
        return;
    }
    if (m_prompts->message(this, WindowTexts::kConfirmClear, DialogPrompts::Buttons::OkCancel) !=
        DialogPrompts::Answer::Ok)
        return;
    m_documentList.clear();
    // The summary spoke of rows that are gone.
    HideBatchSummary();
    UpdateRetryCommands();
    m_prompts->message(this, WindowTexts::kRemoved, DialogPrompts::Buttons::Ok);
}

void CTarnwickDlg::OnRemoveSelectedRows() {
    // Locked with the button for the length of a batch.
    if (!GetDlgItem(ControlId::kRemoveFile)->isEnabled())
        return;
    const QModelIndexList selected = m_documentListView->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        m_prompts->message(this, WindowTexts::kSelectOne, DialogPrompts::Buttons::Ok);
        return;
    }
    // Paths are collected rather than rows, since each removal shifts the rows below it: with rows
    // 1 and 3 chosen, the second document is on row 2 once the first is gone.
    QStringList paths;
    for (const QModelIndex& index : selected)
        paths << m_documentList.path(index.row());
    if (m_prompts->message(this, WindowTexts::kConfirmRemove, DialogPrompts::Buttons::OkCancel) !=
        DialogPrompts::Answer::Ok)
        return;
    for (const QString& path : paths)
        m_documentList.removeRowAt(m_documentList.rowOf(path));
    m_prompts->message(this, WindowTexts::kRemoved, DialogPrompts::Buttons::Ok);
}

bool CTarnwickDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Wheel) {
        // A wheel turn over a combo box without focus is swallowed, so scrolling past it does not
        // change its choice.
        if (auto* box = qobject_cast<QComboBox*>(watched); box && !box->hasFocus())
            return true;
    }
    // Runs before the Delete test below. For keys other than Ctrl+Up and Ctrl+Down it returns
    // false, so they still get there.
    if (ListOrderEvent(watched, e))
        return true;
    if (watched == m_documentListView && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked out so the keypad's Delete works too, while Shift+Delete or
        // Ctrl+Delete passes on to the base class.
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            OnRemoveSelectedRows();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Replaces folders by the documents found in them, filters single files by their ending, and adds
// the lot in one insertion. The result counts new rows only: three paths of which one is already
// listed give 2.
int CTarnwickDlg::AddOutsideDocuments(const QStringList& paths) {
    QStringList documents;
    for (const QString& path : paths) {
        struct stat info {};
        // stat follows symbolic links, so a link to a folder is read as a folder.
        if (::stat(NativeFromPath(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            QStringList found;
            CollectFolderDocuments(path, found, kNewestFirst);
            documents << found;
        } else if (IsDroppedDocument(path)) {
            documents << path;
        }
    }
    return m_documentList.addOnTop(documents);
}

void CTarnwickDlg::AcceptHandedDocuments(SingleInstance& instance) {
    connect(&instance, &SingleInstance::documentsHanded, this,
            [this](const QStringList& paths) { AddOutsideDocuments(paths); });
}

// Compares the last three characters without regard to case, so "A.PDF" passes.
bool CTarnwickDlg::IsDroppedDocument(const QString& path) {
    const QString ending = path.right(3);
    return ending.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 ||
           ending.compare(QLatin1String("xps"), Qt::CaseInsensitive) == 0;
}

// Accepting here is what lets the move and drop events follow. Endings are not looked at until the
// drop, so files of other kinds are accepted at this stage too.
void CTarnwickDlg::dragEnterEvent(QDragEnterEvent* e) {
    if (!DroppedPaths(e->mimeData()).isEmpty() || IsRowDrag(e->mimeData()))
        e->acceptProposedAction();
}

void CTarnwickDlg::dragMoveEvent(QDragMoveEvent* e) {
    if (!DroppedPaths(e->mimeData()).isEmpty() || IsRowDrag(e->mimeData()))
        e->acceptProposedAction();
}

void CTarnwickDlg::dropEvent(QDropEvent* e) {
    // Rows dragged within the list carry no URLs, so they are tried first; false means the drop is
    // not a row drag and its files are read instead.
    if (DropRowsOnList(e->mimeData(), e->position().toPoint())) {
        e->acceptProposedAction();
        return;
    }
    QStringList documents;
    for (const QString& path : DroppedPaths(e->mimeData())) {
        if (IsDroppedDocument(path))
            documents << path;
    }
    AddDocumentRows(documents);
    e->acceptProposedAction();
}
