#include "engine/batch/batch.h"
#include "engine/followup/job_follower.h"
#include "engine/batch/print_job.h"
#include "engine/worker/print_worker.h"
#include "res/dialog_templates.h"
#include "ui/main_dialog_painting.h"
#include "ui/printer_box.h"
#include "ui/reason_texts.h"
#include "ui/tarnwick_dlg.h"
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
bool IsFinishedStatus(const QString& status) {
    return status == WindowTexts::kDone || status.startsWith(WindowTexts::kWaitingForPrinter);
}

// Locked for the length of a batch, in this order; the other settings stay free and count from the next
// start. The start button stays free: it stops the batch.
constexpr int kBatchControls[] = {ControlId::kAddFiles, ControlId::kRemoveFile, ControlId::kClearList,
                                  ControlId::kAddFolder, ControlId::kCopies};

} // namespace

bool CTarnwickDlg::workerAlive() const {
    return m_worker && m_worker->running();
}

void CTarnwickDlg::SetBatchControlsEnabled(bool enabled) {
    for (int id : kBatchControls)
        GetDlgItem(id)->setEnabled(enabled);
}

const Batch* CTarnwickDlg::currentBatch() const {
    return m_worker ? &m_worker->batch() : nullptr;
}

int CTarnwickDlg::FinishedRowCount() const {
    int finished = 0;
    for (int row = 0; row < m_documentList.rowCount(); ++row)
        finished += IsFinishedStatus(m_documentList.status(row)) ? 1 : 0;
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
        if (m_worker)
            m_worker->requestStop();
        m_jobFollower->cancelAll();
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
        // A second start would otherwise print every finished document again.
        const DialogPrompts::Answer answer = m_prompts->message(
            this, WindowTexts::OnlyUnfinishedQuestion(finished), DialogPrompts::Buttons::YesNoCancel);
        if (answer == DialogPrompts::Answer::Cancel)
            return;
        if (answer == DialogPrompts::Answer::Yes) {
            documents.clear();
            for (int row = 0; row < rows; ++row) {
                if (!IsFinishedStatus(m_documentList.status(row)))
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
    // Top-down, as a start takes the list.
    for (int row = 0; row < m_documentList.rowCount(); ++row) {
        if (m_documentListView->selectionModel()->isRowSelected(row, {}))
            documents << m_documentList.path(row);
    }
    if (documents.isEmpty() && !m_rowMenuPath.isEmpty() && m_documentList.contains(m_rowMenuPath))
        documents << m_rowMenuPath;
    if (!documents.isEmpty())
        StartBatch(documents);
}

void CTarnwickDlg::OnRetryFailed() {
    if (m_batchRunning)
        return;
    QStringList documents;
    for (int row = 0; row < m_documentList.rowCount(); ++row) {
        if (m_documentList.status(row) == WindowTexts::kFailed)
            documents << m_documentList.path(row);
    }
    if (!documents.isEmpty())
        StartBatch(documents);
}

void CTarnwickDlg::StartBatch(const QStringList& documents) {
    QComboBox* printer = Combo(ControlId::kPrinter);
    const bool toPdf = printer->currentData().toInt() == WindowTexts::kPdfDestinationEntry;
    const QString gone = toPdf ? QString() : UnavailableSelectedPrinter();
    if (!gone.isEmpty()) {
        FailEveryDocument(
            documents, WindowTexts::PrinterUnavailable(QStringLiteral("打印系统中没有打印机“%1”").arg(gone)));
        return;
    }
    Batch batch;
    batch.documents = documents;
    batch.copies = Combo(ControlId::kCopies)->currentText().trimmed().toInt();
    if (batch.copies > WindowTexts::kCopiesAskedAbove &&
        m_prompts->message(
            this, WindowTexts::ManyCopiesQuestion(batch.copies, batch.copies * int(documents.size())),
            DialogPrompts::Buttons::YesNo) != DialogPrompts::Answer::Yes)
        return;
    // The previous worker posted its end already, its last step: it returns at once.
    if (m_worker && !m_worker->waitFor(kLeaveBound))
        return;
    m_worker.reset();

    batch.orientation = Combo(ControlId::kOrientation)->currentText() == WindowTexts::kLandscape
                            ? Orientation::Landscape
                            : Orientation::Portrait;
    if (toPdf)
        batch.destination = PrintDestination::PdfFolder();
    else
        batch.destination =
            PrintDestination::Queue(printer->currentIndex() >= 0 ? printer->currentText() : QString());
    batch.quality = SelectedQuality();
    batch.options = SelectedJobOptions();
    RememberChoices();

    for (const QString& path : documents)
        m_documentList.setStatus(m_documentList.rowOf(path), WindowTexts::kWaiting);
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
    m_busyPhase = 0;
    m_busyTimer.start();
    m_worker = std::make_unique<PrintWorker>(std::move(batch), this);
    m_worker->start();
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
    for (const QString& path : documents)
        m_documentList.setStatus(m_documentList.rowOf(path), WindowTexts::kFailed, ReasonToolTip(reason));
    BatchTotals totals;
    totals.failed = int(documents.size());
    m_filesWritten = 0;
    m_renamedFiles.clear();
    m_summaryTotals = totals;
    m_summaryWaiting = 0;
    ShowBatchSummary(totals);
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
    if (m_worker)
        m_worker->requestStop();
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
    switch (progress.kind) {
    case PrintProgressEvent::Kind::PageDone:
        if (progress.index + 1 > m_documentsReached)
            ShowBatchPosition(progress.index, progress.documentPath);
        m_documentList.setProgress(row, progress.pagesDone, progress.pageCount);
        break;
    case PrintProgressEvent::Kind::DocumentDone: {
        // A document that could not be opened has no page count, so no PageDone: it counts from here.
        if (progress.index + 1 > m_documentsReached)
            ShowBatchPosition(progress.index, progress.documentPath);
        const DocumentOutcome& outcome = progress.outcome;
        m_filesWritten += int(outcome.outputFiles.size());
        for (const QString& file : outcome.outputFiles) {
            if (QFileInfo(file).completeBaseName().endsWith(QLatin1Char(')')))
                m_renamedFiles << file;
        }
        if (outcome.jobsToFollow()) {
            m_documentList.setStatus(row, WindowTexts::kWaitingForPrinter);
            m_jobFollower->follow(progress.index, progress.documentPath, outcome);
            ++m_summaryWaiting;
        } else {
            ShowDocumentEnd(row, outcome);
        }
        m_busyPhase = 0;
        break;
    }
    case PrintProgressEvent::Kind::JobsWaiting: {
        // The cell is narrow: the tooltip says it all, the printer's own words under ours.
        QStringList tip;
        for (const QString& part : {progress.printerSays, progress.printerMessage}) {
            if (!part.isEmpty())
                tip << part;
        }
        m_documentList.setStatus(row, WindowTexts::WaitingForPrinter(progress.printerSays), tip.join(u'\n'));
        break;
    }
    case PrintProgressEvent::Kind::JobsEnded:
        ShowDocumentEnd(row, progress.outcome);
        m_summaryWaiting = std::max(0, m_summaryWaiting - 1);
        if (progress.outcome.printed())
            ++m_summaryTotals.printed;
        else if (progress.outcome.kind != OutcomeKind::Stopped)
            ++m_summaryTotals.failed;
        UpdateBatchSummary();
        UpdateRetryCommands();
        break;
    case PrintProgressEvent::Kind::BatchDone:
        EndBatch();
        // Documents handed to the print system count as printed only once their jobs have completed.
        m_summaryTotals = progress.totals;
        m_summaryTotals.printed -= m_jobFollower->waitingDocuments();
        m_summaryWaiting = m_jobFollower->waitingDocuments();
        ShowBatchSummary(m_summaryTotals);
        if (m_leaveTimer.isActive()) {
            m_leaveTimer.stop();
            QDialog::reject();
        }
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
    if (outcome.printed())
        m_documentList.setStatus(row, WindowTexts::kDone, withNote({}));
    else if (outcome.kind == OutcomeKind::Stopped)
        m_documentList.setStatus(row, WindowTexts::kStopped, withNote(outcome.reason()));
    else
        m_documentList.setStatus(row, WindowTexts::kFailed, withNote(ReasonToolTip(outcome.reason())));
}

void CTarnwickDlg::UpdateBatchSummary() {
    if (m_batchSummary && !m_batchSummary->isHidden())
        ShowBatchSummary(m_summaryTotals);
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
    m_busyTimer.stop();
    m_batchRunning = false;
    m_busyPhase = 0;
    m_shownBusyPhase = 0;
    if (m_batchPosition)
        m_batchPosition->hide();
    UpdateRetryCommands();
    update(BusyArea(size()));
}

void CTarnwickDlg::ShowBatchSummary(const BatchTotals& totals) {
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
    QString text = WindowTexts::BatchSummary(totals.printed, totals.failed, m_summaryWaiting, totals.stopped)
                       .toHtmlEscaped();
    QString toolTip;
    // Only a batch that wrote files says where they went.
    if (!totals.outputFolder.isEmpty() && m_filesWritten > 0) {
        const QString url = QUrl::fromLocalFile(totals.outputFolder).toString(QUrl::FullyEncoded);
        const QFontMetrics metrics(m_batchSummary->font());
        const int room =
            m_batchSummary->width() - metrics.horizontalAdvance(WindowTexts::OutputFolderLine(QString())) - 4;
        // Elided by whole characters, never cut through one; the whole path is in the tooltip.
        const QString shown = metrics.elidedText(totals.outputFolder, Qt::ElideMiddle, std::max(room, 0));
        text += QStringLiteral("<br>") +
                WindowTexts::OutputFolderLine(
                    QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), shown.toHtmlEscaped()));
        toolTip = WindowTexts::OutputFolderLine(totals.outputFolder);
        if (!m_renamedFiles.isEmpty())
            toolTip += QLatin1Char('\n') + WindowTexts::kRenamedFiles + QLatin1Char('\n') +
                       m_renamedFiles.join(QLatin1Char('\n'));
    }
    m_batchSummary->setText(text);
    m_batchSummary->setToolTip(toolTip);
    m_batchSummary->show();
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
        anyFailed = m_documentList.status(row) == WindowTexts::kFailed;
    for (QAction* action : {m_retryFailedAction, m_windowRetryFailedAction}) {
        if (action) {
            action->setVisible(anyFailed);
            action->setEnabled(anyFailed && !m_batchRunning);
        }
    }
    if (m_printAgainAction)
        m_printAgainAction->setEnabled(!m_batchRunning);
}
