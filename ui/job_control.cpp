#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/common/reason_texts.h"
#include "engine/worker/print_worker.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "ui/main_dialog_painting.h"
#include "ui/printer_box.h"
#include "ui/tarnwick_dlg.h"
#include "ui/ticket_boxes.h"
#include "ui/window_texts.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QUrl>
#include <algorithm>

namespace {

// The row states a start counts as done: printed, or sent and not yet done by the print system.
bool IsFinished(RowState state) {
    return state == RowState::Done || state == RowState::WaitingForPrinter;
}

// The rows 重试失败的文档 takes: failed, or printed only in part.
bool IsFailed(RowState state) {
    return state == RowState::Failed || state == RowState::PartlyPrinted;
}

// Locked for the length of a batch, in this order; the other settings stay free and count from the next
// start. The start button stays free: it stops the batch.
constexpr int kBatchControls[] = {ControlId::kAddFiles, ControlId::kRemoveFile, ControlId::kClearList,
                                  ControlId::kAddFolder, ControlId::kCopies};

} // namespace

bool CTarnwickDlg::workerAlive() const {
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [](const auto& worker) { return worker->running(); });
}

PrintWorker* CTarnwickDlg::currentWorker() const {
    return m_workers.empty() ? nullptr : m_workers.back().get();
}

void CTarnwickDlg::ReapWorkers() {
    // A batch that has posted its end returns at once; one still following its jobs stays.
    std::erase_if(m_workers, [this](const auto& worker) {
        return worker.get() != currentWorker() && !worker->running() && worker->waitFor({});
    });
}

int CTarnwickDlg::WaitingJobs() const {
    int jobs = 0;
    for (const auto& worker : m_workers)
        jobs += worker->followedJobs().waitingJobs();
    return jobs;
}

void CTarnwickDlg::SetBatchControlsEnabled(bool enabled) {
    for (int id : kBatchControls)
        GetDlgItem(id)->setEnabled(enabled);
}

const Batch* CTarnwickDlg::currentBatch() const {
    return currentWorker() ? &currentWorker()->batch() : nullptr;
}

int CTarnwickDlg::FinishedRowCount() const {
    int finished = 0;
    for (int row = 0; row < m_documentList.rowCount(); ++row)
        finished += IsFinished(m_documentList.state(row)) ? 1 : 0;
    return finished;
}

void CTarnwickDlg::OnStartClicked() {
    if (!m_batchRunning && !m_startGuard.hasExpired())
        return;
    OnStart();
}

void CTarnwickDlg::OnStart() {
    if (m_batchRunning) {
        // No question: the rows show how far it got, and a stopped batch can be started again. Its jobs
        // still waiting at the printer are withdrawn with it.
        if (PrintWorker* worker = currentWorker())
            worker->requestStop();
        ShowStopping();
        return;
    }
    const int rows = m_documentList.rowCount();
    if (rows == 0) {
        m_prompts->message(this, WindowTexts::kNothingToPrint, DialogPrompts::Buttons::Ok);
        return;
    }
    QStringList documents = m_documentList.pathsTopDown();
    if (const int finished = FinishedRowCount(); finished > 0) {
        // A second start would otherwise print every finished document again, and send the waiting ones
        // once more: the question counts them apart.
        int waiting = 0;
        for (int row = 0; row < rows; ++row)
            waiting += m_documentList.state(row) == RowState::WaitingForPrinter ? 1 : 0;
        const DialogPrompts::Answer answer =
            m_prompts->message(this, WindowTexts::OnlyUnfinishedQuestion(finished - waiting, waiting),
                               DialogPrompts::Buttons::YesNoCancel);
        if (answer == DialogPrompts::Answer::Cancel)
            return;
        if (answer == DialogPrompts::Answer::Yes) {
            documents.clear();
            for (int row = 0; row < rows; ++row) {
                if (!IsFinished(m_documentList.state(row)))
                    documents << m_documentList.path(row);
            }
        }
    }
    if (documents.isEmpty()) {
        m_prompts->message(this, WindowTexts::kNothingToPrint, DialogPrompts::Buttons::Ok);
        return;
    }
    StartBatch(documents);
}

void CTarnwickDlg::OnPrintAgain() {
    if (m_batchRunning)
        return;
    QStringList documents;
    int finished = 0;
    // Top-down, as a start takes the list.
    for (int row = 0; row < m_documentList.rowCount(); ++row) {
        if (m_documentListView->selectionModel()->isRowSelected(row, {})) {
            documents << m_documentList.path(row);
            finished += IsFinished(m_documentList.state(row)) ? 1 : 0;
        }
    }
    if (documents.isEmpty() && !m_rowMenuPath.isEmpty() && m_documentList.contains(m_rowMenuPath)) {
        documents << m_rowMenuPath;
        finished += IsFinished(m_documentList.state(m_documentList.rowOf(m_rowMenuPath))) ? 1 : 0;
    }
    // Printed or still waiting rows are printed again only when the user says so, once for all of them.
    if (finished > 0 && m_prompts->message(this, WindowTexts::PrintAgainQuestion(finished),
                                           DialogPrompts::Buttons::YesNo) != DialogPrompts::Answer::Yes)
        return;
    if (!documents.isEmpty())
        StartBatch(documents);
}

void CTarnwickDlg::OnWithdrawWaiting() {
    const int jobs = WaitingJobs();
    if (jobs == 0 || m_prompts->message(this, WindowTexts::WithdrawWaitingQuestion(jobs),
                                        DialogPrompts::Buttons::YesNo) != DialogPrompts::Answer::Yes)
        return;
    // Only this window's jobs: each batch withdraws the ones it follows.
    for (const auto& worker : m_workers)
        worker->followedJobs().cancelAll();
}

void CTarnwickDlg::UpdateWithdrawCommands() {
    bool anyWaiting = false;
    for (int row = 0; row < m_documentList.rowCount() && !anyWaiting; ++row)
        anyWaiting = m_documentList.state(row) == RowState::WaitingForPrinter;
    if (m_windowWithdrawAction)
        m_windowWithdrawAction->setVisible(anyWaiting);
    if (anyWaiting && !m_withdrawButton) {
        m_withdrawButton = new QPushButton(WindowTexts::kWithdrawWaiting, this);
        connect(m_withdrawButton, &QPushButton::clicked, this, &CTarnwickDlg::OnWithdrawWaiting);
    }
    if (!m_withdrawButton)
        return;
    // Beside the summary, at the right end of the status area.
    const QRect area = BusyArea(size());
    const QSize hint = m_withdrawButton->sizeHint();
    m_withdrawButton->setGeometry(width() * 55 / 100 + area.left() + 4,
                                  area.top() + (area.height() - hint.height()) / 2, hint.width(),
                                  hint.height());
    m_withdrawButton->setVisible(anyWaiting && !m_batchRunning);
}

void CTarnwickDlg::OnRetryFailed() {
    if (m_batchRunning)
        return;
    QStringList documents;
    for (int row = 0; row < m_documentList.rowCount(); ++row) {
        if (IsFailed(m_documentList.state(row)))
            documents << m_documentList.path(row);
    }
    if (!documents.isEmpty())
        StartBatch(documents);
}

void CTarnwickDlg::StartBatch(const QStringList& documents, std::shared_ptr<DocumentPasswords> passwords) {
    QComboBox* printer = Combo(ControlId::kPrinter);
    const bool toPdf = printer->currentData().toInt() == WindowTexts::kPdfDestinationEntry;
    const QString gone = toPdf ? QString() : UnavailableSelectedPrinter();
    if (!gone.isEmpty() || (!toPdf && !m_printSystemUnanswered.isEmpty() &&
                            printer->currentData().toInt() == WindowTexts::kUnavailablePrinterEntry)) {
        // A chosen printer is missing from the list of a print system that is not there at all: the print
        // system is what failed, not the printer.
        QString reason;
        if (gone.isEmpty())
            reason = QStringLiteral("无法连接打印系统：%1").arg(m_printSystemUnanswered);
        else if (!m_printSystemUnreachable.isEmpty())
            reason = m_printSystemUnreachable;
        else
            reason = WindowTexts::PrinterUnavailable(QStringLiteral("打印系统中没有打印机“%1”").arg(gone));
        FailEveryDocument(documents, reason);
        return;
    }
    Batch batch;
    batch.documents = documents;
    QString why;
    const std::optional<PrintTicket> ticket = SelectedTicket(&why);
    if (!ticket) {
        m_prompts->message(this, WindowTexts::PagesNotValid(why), DialogPrompts::Buttons::Ok);
        return;
    }
    batch.ticket = *ticket;
    for (const QString& path : documents)
        batch.ownTickets << m_documentList.ticket(m_documentList.rowOf(path));
    // What the printer cannot honour is refused before anything prints, never dropped.
    if (m_offered) {
        const QString printerName = toPdf ? Spooler::kPdfDestination : printer->currentText();
        for (qsizetype i = 0; i < documents.size(); ++i) {
            if (const QString refused = TicketProblemText(batch.ticketFor(i), *m_offered, printerName);
                !refused.isEmpty()) {
                m_prompts->message(this, WindowTexts::TicketRefused(documents[i], refused),
                                   DialogPrompts::Buttons::Ok);
                return;
            }
        }
    }
    if (batch.ticket.copies > WindowTexts::kCopiesAskedAbove &&
        m_prompts->message(
            this,
            WindowTexts::ManyCopiesQuestion(batch.ticket.copies, batch.ticket.copies * int(documents.size())),
            DialogPrompts::Buttons::YesNo) != DialogPrompts::Answer::Yes)
        return;
    // Earlier batches that still follow their jobs go on beside this one.
    ReapWorkers();

    batch.orientation = Combo(ControlId::kOrientation)->currentText() == WindowTexts::kLandscape
                            ? Orientation::Landscape
                            : Orientation::Portrait;
    if (toPdf)
        batch.destination = PrintDestination::PdfFolder();
    else
        batch.destination =
            PrintDestination::Queue(printer->currentIndex() >= 0 ? printer->currentText() : QString());
    batch.passwords = passwords ? std::move(passwords) : m_passwords;
    RememberChoices();

    for (const QString& path : documents)
        m_documentList.setState(m_documentList.rowOf(path), RowState::Pending);
    SetBatchControlsEnabled(false);
    auto* start = static_cast<QPushButton*>(GetDlgItem(ControlId::kStart));
    m_startText = start->text();
    start->setText(WindowTexts::kStop);
    HideBatchSummary();
    m_batchDocuments = documents;
    m_documentsReached = 0;
    m_followedPath.clear();
    m_filesWritten = 0;
    m_renamedFiles.clear();
    m_batchRunning = true;
    UpdateRetryCommands();
    UpdateWithdrawCommands();
    m_busyPhase = 0;
    m_busyTimer.start();
    m_reportRows.started(documents, batch, batch.destination.queue);
    m_workers.push_back(std::make_unique<PrintWorker>(std::move(batch), this));
    m_workers.back()->start();
}

QString CTarnwickDlg::UnavailableSelectedPrinter() {
    QComboBox* printer = Combo(ControlId::kPrinter);
    if (printer->currentIndex() < 0)
        return {};
    // The list may be older than the queue's removal: it is read again, within the usual bound.
    RefreshPrinterBox();
    if (printer->currentData().toInt() != WindowTexts::kUnavailablePrinterEntry)
        return {};
    return printer->currentData(PrinterBox::kPrinterNameRole).toString();
}

void CTarnwickDlg::FailEveryDocument(const QStringList& documents, const QString& reason) {
    for (const QString& path : documents) {
        m_documentList.setState(m_documentList.rowOf(path), RowState::Failed, ReasonToolTip(reason));
        m_reportRows.failed(path, reason);
    }
    m_filesWritten = 0;
    m_renamedFiles.clear();
    m_summaryOutputFolder.clear();
    ShowBatchSummary();
    UpdateRetryCommands();
}

void CTarnwickDlg::ShowStopping() {
    if (m_stopping || !m_batchRunning)
        return;
    m_stopping = true;
    auto* start = static_cast<QPushButton*>(GetDlgItem(ControlId::kStart));
    start->setText(WindowTexts::kStopping);
    start->setEnabled(false);
    update(BusyArea(size()));
}

void CTarnwickDlg::LeaveNow() {
    if (m_leaving)
        return;
    m_leaving = true;
    m_leaveDeadline = QDeadlineTimer(kLeaveBound);
    // Jobs already handed over stay queued: the exit question said they will still print.
    for (const auto& worker : m_workers)
        worker->leave();
    emit leaving();
    if (!m_batchRunning) {
        QDialog::reject();
        return;
    }
    ShowStopping();
    // The batch's end closes the window (OnPrintProgress); a batch stuck in a call does not hold it open.
    m_leaveTimer.start(kLeaveBound);
}

bool CTarnwickDlg::event(QEvent* e) {
    if (e->type() == WM_PRINT_PROGRESS) {
        OnPrintProgress(static_cast<const PrintProgressEvent&>(*e));
        return true;
    }
    return QDialog::event(e);
}

void CTarnwickDlg::OnPrintProgress(const PrintProgressEvent& progress) {
    // Rows are found by the document they hold: rows dropped on top during the batch shift the indices.
    const int row = m_documentList.rowOf(progress.documentPath);
    // Events of the running batch move its position on; earlier batches' follow-up goes on beside it.
    const bool ofRunningBatch = m_batchRunning && progress.index >= 0 &&
                                m_batchDocuments.value(progress.index) == progress.documentPath;
    const auto reached = [&] {
        if (ofRunningBatch && progress.index + 1 > m_documentsReached)
            ShowBatchPosition(progress.index, progress.documentPath);
    };
    switch (progress.kind) {
    case PrintProgressEvent::Kind::PageDone:
        reached();
        m_documentList.setProgress(row, progress.pagesDone, progress.pageCount);
        m_reportRows.pages(progress.documentPath, progress.pageCount);
        break;
    case PrintProgressEvent::Kind::WaitingForRoom:
        if (ofRunningBatch) {
            m_waitingForRoom = true;
            update(BusyArea(size()));
        }
        break;
    case PrintProgressEvent::Kind::HandedOver:
        if (ofRunningBatch)
            m_waitingForRoom = false;
        reached();
        m_documentList.setState(row, RowState::WaitingForPrinter);
        m_reportRows.handedOver(progress.documentPath, progress.outcome);
        m_busyPhase = 0;
        UpdateBatchSummary();
        break;
    case PrintProgressEvent::Kind::JobsWaiting: {
        // The cell is narrow: the tooltip says it all, the printer's own words under ours.
        QStringList tip;
        for (const QString& part : {progress.printerSays, progress.printerMessage}) {
            if (!part.isEmpty())
                tip << part;
        }
        m_documentList.setState(row, RowState::WaitingForPrinter, tip.join(u'\n'), progress.printerSays);
        UpdateWithdrawCommands();
        break;
    }
    case PrintProgressEvent::Kind::DocumentDone: {
        const DocumentOutcome& outcome = progress.outcome;
        // A document a stop kept the batch from stays as it was, to be printed by a later start.
        if (!outcome.reached)
            break;
        if (ofRunningBatch)
            m_waitingForRoom = false;
        // A document that could not be opened has no page count, so no PageDone: it counts from here.
        reached();
        m_filesWritten += int(outcome.outputFiles.size());
        for (const QString& file : outcome.outputFiles) {
            if (QFileInfo(file).completeBaseName().endsWith(QLatin1Char(')')))
                m_renamedFiles << file;
        }
        if (outcome.kind == OutcomeKind::PasswordMissing || outcome.kind == OutcomeKind::PasswordWrong) {
            // Its turn has come: the user is asked while the batch goes on with the next documents.
            m_documentList.setState(row, RowState::Pending);
            m_passwordTurns << PasswordTurn{progress.documentPath,
                                            outcome.kind == OutcomeKind::PasswordWrong &&
                                                m_passwordTried.contains(progress.documentPath)};
            m_reportRows.ended(progress.documentPath, outcome);
            QTimer::singleShot(0, this, &CTarnwickDlg::AskForPasswords);
        } else {
            ShowDocumentEnd(row, outcome);
            m_reportRows.ended(progress.documentPath, outcome);
            if (outcome.partlyPrinted())
                KeepOnlyMissingPages(row, progress.index, outcome);
        }
        m_busyPhase = 0;
        UpdateBatchSummary();
        UpdateRetryCommands();
        break;
    }
    case PrintProgressEvent::Kind::HandOverDone:
        // A batch that ended while the user was asked to turn the stack (left on a signal) asks no more.
        if (m_askingToTurnStack)
            m_prompts->closeMessage();
        // The running state ends at the hand-over; the rows go on changing as their jobs end.
        EndBatch();
        if (!m_passwordRetries.isEmpty() && !m_askingPassword)
            QTimer::singleShot(0, this, &CTarnwickDlg::StartPasswordRetries);
        m_summaryOutputFolder = progress.totals.outputFolder;
        ShowBatchSummary();
        if (m_leaveTimer.isActive()) {
            m_leaveTimer.stop();
            QDialog::reject();
        }
        break;
    case PrintProgressEvent::Kind::BatchDone:
        ReapWorkers();
        UpdateBatchSummary();
        break;
    case PrintProgressEvent::Kind::TurnStack:
        // Asked from the event loop, as the passwords are: the question waits for the user.
        QTimer::singleShot(0, this, &CTarnwickDlg::AskToTurnStack);
        break;
    }
}

void CTarnwickDlg::ShowDocumentEnd(int row, const DocumentOutcome& outcome) {
    // A note (pages that went another way than asked) follows whatever the row says.
    const auto withNote = [&](QString tip) {
        if (!outcome.note.isEmpty())
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + outcome.note;
        return tip;
    };
    switch (outcome.kind) {
    case OutcomeKind::Printed:
    case OutcomeKind::Submitted:
        m_documentList.setState(row, RowState::Done, withNote({}));
        break;
    case OutcomeKind::Pending:
        m_documentList.setState(row, RowState::WaitingForPrinter, withNote({}), outcome.printerSays);
        break;
    case OutcomeKind::Stopped:
        m_documentList.setState(row, RowState::Stopped, withNote(outcome.reason()));
        break;
    case OutcomeKind::Unconfirmed:
        m_documentList.setState(row, RowState::Unconfirmed, withNote(ReasonToolTip(outcome.reason())));
        break;
    case OutcomeKind::PageFailed:
        if (outcome.partlyPrinted()) {
            m_documentList.setState(
                row, RowState::PartlyPrinted,
                withNote(ReasonToolTip(outcome.reason()) + QLatin1Char('\n') +
                         WindowTexts::PrintsOnlyMissing(PageSpanText(outcome.failedPages))));
            break;
        }
        m_documentList.setState(row, RowState::Failed, withNote(ReasonToolTip(outcome.reason())));
        break;
    default:
        m_documentList.setState(row, RowState::Failed, withNote(ReasonToolTip(outcome.reason())));
        break;
    }
}

void CTarnwickDlg::KeepOnlyMissingPages(int row, int queueIndex, const DocumentOutcome& outcome) {
    // The batch that printed it, newest first: its ticket, with the missing pages in place of its own.
    const QString path = m_documentList.path(row);
    for (auto worker = m_workers.rbegin(); worker != m_workers.rend(); ++worker) {
        const Batch& batch = (*worker)->batch();
        if (batch.documents.value(queueIndex) != path)
            continue;
        PrintTicket ticket = batch.ticketFor(queueIndex);
        ticket.pages = SelectionOfPages(outcome.failedPages, ticket.pages.reverse);
        m_documentList.setTicket(row, ticket);
        m_documentList.setTicketDescription(row, DescribeTicket(ticket));
        return;
    }
}

void CTarnwickDlg::UpdateBatchSummary() {
    if (m_batchSummary && !m_batchSummary->isHidden())
        ShowBatchSummary();
    UpdateWithdrawCommands();
}

void CTarnwickDlg::ShowBatchPosition(int queueIndex, const QString& documentPath) {
    m_documentsReached = queueIndex + 1;
    if (!m_batchPosition) {
        m_batchPosition = new QLabel(this);
        m_batchPosition->setFont(QGuiApplication::font());
    }
    m_batchPosition->setText(batchPosition());
    // Beside the animation's text, in the same line.
    const QRect area = BusyArea(size());
    const int left = area.right() + 1;
    m_batchPosition->setGeometry(
        QRect(QPoint(left, BusyTextPosition(size()).y()), m_batchPosition->sizeHint()));
    m_batchPosition->show();
    FollowCurrentRow(m_documentList.rowOf(documentPath));
}

QString CTarnwickDlg::batchPosition() const {
    return m_batchRunning && m_documentsReached > 0
               ? WindowTexts::BatchPosition(m_documentsReached, int(m_batchDocuments.size()))
               : QString();
}

void CTarnwickDlg::FollowCurrentRow(int row) {
    if (row < 0)
        return;
    // The list follows the batch while the row of the document before is in sight; a user who scrolled
    // away to look at other rows keeps the view until scrolling back to the batch.
    QTableView* view = m_documentListView;
    bool follow = true;
    if (!m_followedPath.isEmpty()) {
        const int previous = m_documentList.rowOf(m_followedPath);
        follow = previous >= 0 &&
                 view->viewport()->rect().intersects(view->visualRect(m_documentList.index(previous, 0)));
    }
    m_followedPath = m_documentList.path(row);
    if (follow)
        view->scrollTo(m_documentList.index(row, 0), QAbstractItemView::EnsureVisible);
}

void CTarnwickDlg::EndBatch() {
    SetBatchControlsEnabled(true);
    auto* start = static_cast<QPushButton*>(GetDlgItem(ControlId::kStart));
    if (!m_startText.isEmpty())
        start->setText(m_startText);
    start->setEnabled(true);
    m_startGuard = QDeadlineTimer(kStartGuard);
    m_stopping = false;
    m_waitingForRoom = false;
    m_busyTimer.stop();
    m_batchRunning = false;
    m_busyPhase = 0;
    m_shownBusyPhase = 0;
    if (m_batchPosition)
        m_batchPosition->hide();
    UpdateRetryCommands();
    update(BusyArea(size()));
}

void CTarnwickDlg::ShowBatchSummary() {
    if (!m_batchSummary) {
        m_batchSummary = new QLabel(this);
        m_batchSummary->setTextFormat(Qt::RichText);
        m_batchSummary->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(m_batchSummary, &QLabel::linkActivated, this,
                [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    }
    // Where the busy animation was: the batch is over, the area is free.
    const QRect area = BusyArea(size());
    m_batchSummary->setGeometry(area.left(), area.top(), width() * 55 / 100, area.height());
    // The whole list, row by row: what each row says is the one account of it.
    WindowTexts::ListCounts counts;
    for (int row = 0; row < m_documentList.rowCount(); ++row) {
        switch (m_documentList.state(row)) {
        case RowState::Done:
            ++counts.done;
            break;
        case RowState::Failed:
            ++counts.failed;
            break;
        case RowState::PartlyPrinted:
            ++counts.partlyPrinted;
            break;
        case RowState::Unconfirmed:
            ++counts.unconfirmed;
            break;
        case RowState::WaitingForPrinter:
            ++counts.waiting;
            break;
        case RowState::Stopped:
            ++counts.stopped;
            break;
        case RowState::Pending:
        case RowState::Working:
            ++counts.pending;
            break;
        }
    }
    QString text = WindowTexts::ListSummary(counts).toHtmlEscaped();
    QString toolTip;
    const QString& outputFolder = m_summaryOutputFolder;
    // Only a batch that wrote files says where they went.
    if (!outputFolder.isEmpty() && m_filesWritten > 0) {
        const QString url = QUrl::fromLocalFile(outputFolder).toString(QUrl::FullyEncoded);
        const QFontMetrics metrics(m_batchSummary->font());
        const int room =
            m_batchSummary->width() - metrics.horizontalAdvance(WindowTexts::OutputFolderLine(QString())) - 4;
        // Elided by whole characters, never cut through one; the whole path is in the tooltip.
        const QString shown = metrics.elidedText(outputFolder, Qt::ElideMiddle, std::max(room, 0));
        text += QStringLiteral("<br>") +
                WindowTexts::OutputFolderLine(
                    QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
        toolTip = WindowTexts::OutputFolderLine(outputFolder);
        if (!m_renamedFiles.isEmpty())
            toolTip += QLatin1Char('\n') + WindowTexts::kRenamedFiles + QLatin1Char('\n') +
                       m_renamedFiles.join(QLatin1Char('\n'));
    }
    m_batchSummary->setText(text);
    m_batchSummary->setToolTip(toolTip);
    m_batchSummary->show();
    UpdateWithdrawCommands();
}

void CTarnwickDlg::HideBatchSummary() {
    if (m_batchSummary)
        m_batchSummary->hide();
}

QString CTarnwickDlg::batchSummary() const {
    return m_batchSummary && !m_batchSummary->isHidden() ? m_batchSummary->text() : QString();
}

void CTarnwickDlg::OnBusyTimer() {
    ++m_busyPhase;
    m_shownBusyPhase = m_busyPhase;
    if (m_busyPhase >= 3)
        m_busyPhase = 0;
    update(BusyArea(size()));
}

void CTarnwickDlg::UpdateRetryCommands() {
    bool anyFailed = false;
    for (int row = 0; row < m_documentList.rowCount() && !anyFailed; ++row)
        anyFailed = IsFailed(m_documentList.state(row));
    for (QAction* action : {m_retryFailedAction, m_windowRetryFailedAction}) {
        if (action) {
            action->setVisible(anyFailed);
            action->setEnabled(anyFailed && !m_batchRunning);
        }
    }
    if (m_printAgainAction)
        m_printAgainAction->setEnabled(!m_batchRunning);
}

void CTarnwickDlg::AskToTurnStack() {
    PrintWorker* const asking = currentWorker();
    if (!asking || !m_batchRunning)
        return;
    m_askingToTurnStack = true;
    const DialogPrompts::Answer answer =
        m_prompts->message(this, WindowTexts::kTurnStackQuestion, DialogPrompts::Buttons::ContinueStop);
    m_askingToTurnStack = false;
    // The batch may have ended meanwhile (left on a signal): the answer is then no one's.
    if (asking != currentWorker() || !m_batchRunning)
        return;
    if (answer == DialogPrompts::Answer::Ok) {
        asking->continueSecondPass();
        return;
    }
    // What printed stays printed: the stop withdraws nothing of the fronts, and the backs never go.
    asking->requestStop();
    ShowStopping();
}

void CTarnwickDlg::AskForPasswords() {
    // One dialog at a time; documents whose turn comes meanwhile wait for it.
    if (m_askingPassword)
        return;
    m_askingPassword = true;
    while (!m_passwordTurns.isEmpty()) {
        const PasswordTurn turn = m_passwordTurns.takeFirst();
        const int row = m_documentList.rowOf(turn.path);
        if (row < 0)
            continue;
        const std::optional<DialogPrompts::PasswordAnswer> answer =
            m_prompts->askPassword(this, turn.path, turn.wrongBefore);
        if (!answer || answer->password.isEmpty()) {
            DocumentOutcome failed;
            failed.kind = turn.wrongBefore ? OutcomeKind::PasswordWrong : OutcomeKind::PasswordMissing;
            ShowDocumentEnd(row, failed);
            m_reportRows.ended(turn.path, failed);
            continue;
        }
        m_retryPasswords->add(answer->password);
        m_passwordTried.insert(turn.path);
        if (answer->forTheOthers)
            m_passwords->add(answer->password);
        m_passwordRetries << turn.path;
    }
    m_askingPassword = false;
    if (!m_batchRunning && !m_passwordRetries.isEmpty())
        StartPasswordRetries();
}

void CTarnwickDlg::StartPasswordRetries() {
    if (m_batchRunning || m_passwordRetries.isEmpty())
        return;
    const QStringList documents = std::exchange(m_passwordRetries, {});
    // These documents try the passwords given for them besides those given for every document.
    auto passwords = std::make_shared<DocumentPasswords>();
    for (const QByteArray& password : m_passwords->all() + m_retryPasswords->all())
        passwords->add(password);
    StartBatch(documents, passwords);
}
