// The list's order: sorting (the path column's header, the window's menu), rows moved with Ctrl+Up and
// Ctrl+Down or dragged within the list; and the status line of what the list holds.

#include "res/dialog_templates.h"
#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>

namespace {

// Rows dragged within the list carry this, and nothing a file manager would take.
const QString kRowsMime = QStringLiteral("application/x-tarnwick-list-rows");

} // namespace

// Wires the menu, header, drag source and summary line to the list. The context menu, the list
// view and the dialog's controls have to exist before this runs.
void CTarnwickDlg::SetUpListOrder() {
    QMenu* sort = m_contextMenu->addMenu(WindowTexts::kSortMenu);
    const std::pair<const QString*, ListOrder> orders[] = {
        {&WindowTexts::kSortByName, ListOrder::Name},
        {&WindowTexts::kSortByTime, ListOrder::ModificationTime},
        {&WindowTexts::kSortByFolder, ListOrder::Folder}};
    // The init-capture gives each action its own copy of the order, as the lambdas outlive both
    // the loop and the local array.
    for (const auto& [text, order] : orders)
        connect(sort->addAction(*text), &QAction::triggered, this,
                [this, order = order] { SortList(order); });
    QAction* up = m_contextMenu->addAction(WindowTexts::kMoveUp);
    // ListOrderEvent handles the same two key combinations on the list itself, so a change of keys
    // has to be made in both places.
    up->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    connect(up, &QAction::triggered, this, [this] { MoveSelectedRows(-1); });
    QAction* down = m_contextMenu->addAction(WindowTexts::kMoveDown);
    down->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    connect(down, &QAction::triggered, this, [this] { MoveSelectedRows(1); });

    QHeaderView* header = m_documentListView->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == DocumentListModel::PathColumn)
            SortList(ListOrder::Name);
    });
    // Mouse events of an item view go to its viewport, so filtering the view alone would not show
    // them to ListOrderEvent.
    m_documentListView->viewport()->installEventFilter(this);

    m_listSummary = static_cast<QLabel*>(GetDlgItem(ControlId::kListSummary));
    m_listSummary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A zero-length single-shot timer gathers many changes into one update: removing 20 rows in a
    // loop restarts it 20 times, and the summary is written once when the event loop runs again.
    m_listSummaryTimer.setSingleShot(true);
    m_listSummaryTimer.setInterval(0);
    connect(&m_listSummaryTimer, &QTimer::timeout, this, &CTarnwickDlg::UpdateListSummary);
    const auto changed = [this] { m_listSummaryTimer.start(); };
    connect(&m_documentList, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&m_documentList, &QAbstractItemModel::modelReset, this, changed);
    connect(&m_documentList, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                QStringList added;
                // Only rows without a count are asked for; addOnTop has already filled in the
                // counts known from before.
                for (int row = first; row <= last; ++row)
                    if (m_documentList.documentPages(row) < 0)
                        added << m_documentList.path(row);
                m_pageCounter.request(added);
                m_listSummaryTimer.start();
            });
    connect(&m_pageCounter, &PageCountReader::pagesCounted, this, [this](const QString& path, int pages) {
        // The answer comes by path because the row may have moved or gone since the request. The
        // timer is started by hand here, as setDocumentPages emits no signal.
        m_documentList.setDocumentPages(path, pages);
        m_listSummaryTimer.start();
    });
    UpdateListSummary();
}

void CTarnwickDlg::UpdateListSummary() {
    m_listSummary->setText(WindowTexts::ListSummary(m_documentList.rowCount(), m_documentList.knownPages(),
                                                    m_documentList.rowsWithoutPageCount() > 0));
}

QString CTarnwickDlg::listSummary() const {
    return m_listSummary->text();
}

// Asking for the name order three times gives ascending, descending, ascending; a different order
// starts ascending.
void CTarnwickDlg::SortList(ListOrder order) {
    // The same order asked for again turns it round.
    const bool descending = m_lastSort == order && !m_sortDescending;
    m_documentList.sortRows(order, descending);
    m_lastSort = order;
    m_sortDescending = descending;
}

void CTarnwickDlg::SelectRows(const QList<int>& rows) {
    // The selection spans both columns, because selectedRows() reports only rows selected in full.
    // It is applied in one step, and an empty list just clears the selection.
    QItemSelection selection;
    for (const int row : rows)
        selection.select(m_documentList.index(row, 0),
                         m_documentList.index(row, DocumentListModel::StatusColumn));
    m_documentListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty()) {
        // NoUpdate moves the current index without replacing the selection made above.
        m_documentListView->selectionModel()->setCurrentIndex(m_documentList.index(rows.first(), 0),
                                                              QItemSelectionModel::NoUpdate);
        m_documentListView->scrollTo(m_documentList.index(rows.first(), 0));
    }
}

void CTarnwickDlg::MoveSelectedRows(int delta) {
    SelectRows(m_documentList.moveRows(SelectedRows(), delta));
    // The list is no longer in a sorted order, so the next sort request starts ascending instead
    // of reversing.
    m_lastSort.reset();
}

void CTarnwickDlg::MoveSelectedRowsTo(int before) {
    SelectRows(m_documentList.moveRowsTo(SelectedRows(), before));
    m_lastSort.reset();
}

// Returning true swallows the event; false lets eventFilter and then the view handle it.
bool CTarnwickDlg::ListOrderEvent(QObject* watched, QEvent* e) {
    if (watched == m_documentListView && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Arrow keys can carry the keypad flag, as they do on macOS, so it is masked out.
        // Ctrl+Shift+Up does not match.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            MoveSelectedRows(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        return false;
    }
    if (watched != m_documentListView->viewport())
        return false;
    if (e->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(e);
        // (-1, -1) means that no drag can start. The press itself is passed on, so the view still
        // selects as usual.
        m_dragStart = mouse->button() == Qt::LeftButton ? mouse->position().toPoint() : QPoint(-1, -1);
        return false;
    }
    if (e->type() == QEvent::MouseMove && m_dragStart.x() >= 0) {
        const auto* mouse = static_cast<QMouseEvent*>(e);
        // The drag waits until the pointer has gone far enough: with a start distance of 10, a
        // shift of (4, 5) adds up to 9 and is still a click, while (6, 5) starts it.
        if (!(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
            return false;
        const QModelIndex pressed = m_documentListView->indexAt(m_dragStart);
        // Cleared after indexAt has used it and before the drag runs, so one press makes at most
        // one attempt.
        m_dragStart = QPoint(-1, -1);
        // A drop moves the selected rows, so a drag may start only from a row that is among them.
        if (!pressed.isValid() || !m_documentListView->selectionModel()->isRowSelected(pressed.row(), {}))
            return false;
        auto* mime = new QMimeData;
        // The format alone marks a row drag; the row number inside is not read on the drop, which
        // works from the selection.
        mime->setData(kRowsMime, QByteArray::number(pressed.row()));
        auto* drag = new QDrag(m_documentListView->viewport());
        drag->setMimeData(mime);
        // exec returns only when the drag is over, and by then a drop on this dialog has already
        // moved the rows, so its result is not needed. QDrag owns the mime data.
        drag->exec(Qt::MoveAction);
        return true;
    }
    return false;
}

bool CTarnwickDlg::IsRowDrag(const QMimeData* mime) {
    return mime && mime->hasFormat(kRowsMime);
}

bool CTarnwickDlg::DropRowsOnList(const QMimeData* mime, QPoint windowPosition) {
    if (!IsRowDrag(mime))
        return false;
    // The drop position is in the dialog's coordinates, while indexAt and visualRect use the
    // viewport's.
    const QPoint inList = m_documentListView->viewport()->mapFrom(this, windowPosition);
    const QModelIndex target = m_documentListView->indexAt(inList);
    // Stays at the end of the list when the drop does not hit a row, for example in the blank
    // space below the last one.
    int before = m_documentList.rowCount();
    if (target.isValid()) {
        // The lower half of a row puts the rows after it.
        const QRect cell = m_documentListView->visualRect(target);
        // For a row 3 that covers y 60 to 79 the centre is 69: a drop at 65 puts the rows before
        // row 3, one at 75 before row 4.
        before = inList.y() < cell.center().y() ? target.row() : target.row() + 1;
    }
    MoveSelectedRowsTo(before);
    return true;
}
