#include "engine/worker/print_worker.h"
#include "platform/file_names.h"
#include "ui/tarnwick_dlg.h"
#include "ui/ticket_boxes.h"
#include "ui/web_links.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QUrl>

namespace {

// The folder holding a document, as a file URL built from the name's own bytes, so a folder whose name is
// not UTF-8 still opens.
QUrl ContainingFolderUrl(const QString& path) {
    QByteArray native = NativeFromPath(path);
    const qsizetype slash = native.lastIndexOf('/');
    native.truncate(slash <= 0 ? 1 : slash);
    if (!native.startsWith('/'))
        return {};
    return QUrl::fromEncoded("file://" + native.toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace

QMenu* CTarnwickDlg::PrepareRowMenu(int row) {
    if (row < 0 || row >= m_documentList.rowCount())
        return nullptr;
    if (!m_rowMenu) {
        m_rowMenu = new QMenu(this);
        m_copyReasonAction = m_rowMenu->addAction(WindowTexts::kCopyReason);
        m_openFolderAction = m_rowMenu->addAction(WindowTexts::kOpenContainingFolder);
        connect(m_copyReasonAction, &QAction::triggered, this, &CTarnwickDlg::OnCopyReason);
        connect(m_openFolderAction, &QAction::triggered, this, &CTarnwickDlg::OnOpenContainingFolder);
        m_cancelPrintingAction = m_rowMenu->addAction(WindowTexts::kCancelPrinting);
        connect(m_cancelPrintingAction, &QAction::triggered, this, &CTarnwickDlg::OnCancelPrinting);
        m_rowMenu->addSeparator();
        m_ticketAction = m_rowMenu->addAction(WindowTexts::kTicketSettings);
        connect(m_ticketAction, &QAction::triggered, this, &CTarnwickDlg::OnTicketSettings);
        m_printAgainAction = m_rowMenu->addAction(WindowTexts::kPrintAgain);
        m_retryFailedAction = m_rowMenu->addAction(WindowTexts::kRetryFailed);
        connect(m_printAgainAction, &QAction::triggered, this, &CTarnwickDlg::OnPrintAgain);
        connect(m_retryFailedAction, &QAction::triggered, this, &CTarnwickDlg::OnRetryFailed);
    }
    m_rowMenuPath = m_documentList.path(row);
    // Only a row that ended with a reason has one to copy.
    m_copyReasonAction->setEnabled(!m_documentList.toolTip(row).isEmpty());
    m_openFolderAction->setEnabled(ContainingFolderUrl(m_documentList.path(row)).isValid());
    // Only jobs still waiting at the printer can be withdrawn: those of every selected row, or of this one.
    bool anyWaiting = m_documentList.state(row) == RowState::WaitingForPrinter;
    for (const int selected : SelectedRows())
        anyWaiting = anyWaiting || m_documentList.state(selected) == RowState::WaitingForPrinter;
    m_cancelPrintingAction->setEnabled(anyWaiting);
    // The row under the mouse is what 重新打印 takes when it is not among the selected rows.
    if (!m_documentListView->selectionModel()->isRowSelected(row, {}))
        m_documentListView->selectRow(row);
    UpdateRetryCommands();
    return m_rowMenu;
}

void CTarnwickDlg::OnDocumentRowMenu(const QPoint& pos) {
    const QModelIndex index = m_documentListView->indexAt(pos);
    QMenu* menu = PrepareRowMenu(index.isValid() ? index.row() : -1);
    if (menu == nullptr) {
        // Below the last row the window's own menu opens, as on the window's ground.
        m_contextMenu->exec(m_documentListView->viewport()->mapToGlobal(pos));
        return;
    }
    menu->exec(m_documentListView->viewport()->mapToGlobal(pos));
}

void CTarnwickDlg::OnCopyReason() {
    const QString reason = m_documentList.toolTip(m_documentList.rowOf(m_rowMenuPath));
    if (!reason.isEmpty())
        QApplication::clipboard()->setText(reason);
}

void CTarnwickDlg::OnOpenContainingFolder() {
    const QUrl folder = ContainingFolderUrl(m_rowMenuPath);
    if (folder.isValid())
        OpenLocalUrl(folder);
}

void CTarnwickDlg::OnTicketSettings() {
    QStringList paths;
    for (const int row : SelectedRows())
        paths << m_documentList.path(row);
    if (paths.isEmpty() && m_documentList.contains(m_rowMenuPath))
        paths << m_rowMenuPath;
    if (paths.isEmpty())
        return;
    // The first row's own ticket, else the batch's as the 设置 group holds it.
    PrintTicket start = SelectedTicket().value_or(PrintTicket{});
    if (const std::optional<PrintTicket> own = m_documentList.ticket(m_documentList.rowOf(paths.first())))
        start = *own;
    const std::optional<TicketChoice> choice =
        m_prompts->editTicket(this, start, m_offered.value_or(PrinterOptions{}), int(paths.size()));
    if (!choice)
        return;
    // Found again by path: the list may have changed while the dialog was open.
    for (const QString& path : paths) {
        const int row = m_documentList.rowOf(path);
        m_documentList.setTicket(row, choice->ticket);
        if (choice->ticket)
            m_documentList.setTicketDescription(row, DescribeTicket(*choice->ticket));
    }
}

void CTarnwickDlg::OnCancelPrinting() {
    QStringList paths;
    for (const int row : SelectedRows())
        paths << m_documentList.path(row);
    if (paths.isEmpty())
        paths << m_rowMenuPath;
    for (const QString& path : paths) {
        for (const auto& worker : m_workers)
            worker->followedJobs().cancel(path);
    }
}

QList<int> CTarnwickDlg::SelectedRows() const {
    QList<int> rows;
    for (int row = 0; row < m_documentList.rowCount(); ++row) {
        if (m_documentListView->selectionModel()->isRowSelected(row, {}))
            rows << row;
    }
    return rows;
}
