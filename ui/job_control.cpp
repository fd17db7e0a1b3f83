#include "engine/batch.h"
#include "engine/job_follower.h"
#include "engine/print_job.h"
#include "engine/print_worker.h"
#include "res/dialog_templates.h"
#include "ui/main_dialog_painting.h"
#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace {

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
    // The previous worker posted its end already, its last step: it returns at once.
    if (m_worker && !m_worker->waitFor(kLeaveBound))
        return;
    m_worker.reset();

    Batch batch;
    batch.documents = m_documentList.pathsTopDown();
    batch.copies = Combo(ControlId::kCopies)->currentText().trimmed().toInt();
    batch.orientation = Combo(ControlId::kOrientation)->currentText() == WindowTexts::kLandscape
                            ? Orientation::Landscape
                            : Orientation::Portrait;
    QComboBox* printer = Combo(ControlId::kPrinter);
    if (printer->currentData().toInt() == WindowTexts::kPdfDestinationEntry)
        batch.destination = PrintDestination::PdfFolder();
    else
        batch.destination =
            PrintDestination::Queue(printer->currentIndex() >= 0 ? printer->currentText() : QString());

    m_documentList.setAllStatuses(WindowTexts::kWaiting);
    SetBatchControlsEnabled(false);
    auto* start = static_cast<QPushButton*>(GetDlgItem(ControlId::kStart));
    m_startText = start->text();
    start->setText(WindowTexts::kStop);
    if (m_batchSummary)
        m_batchSummary->hide();
    m_batchRunning = true;
    m_busyPhase = 0;
    m_busyTimer.start();
    m_worker = std::make_unique<PrintWorker>(std::move(batch), this);
    m_worker->start();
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
        m_documentList.setProgress(row, progress.pagesDone, progress.pageCount);
        break;
    case PrintProgressEvent::Kind::DocumentDone:
        if (progress.outcome.jobsToFollow()) {
            m_documentList.setStatus(row, WindowTexts::kWaitingForPrinter);
            m_jobFollower->follow(progress.index, progress.documentPath, progress.outcome);
            ++m_summaryWaiting;
        } else {
            ShowDocumentEnd(row, progress.outcome);
        }
        m_busyPhase = 0;
        break;
    case PrintProgressEvent::Kind::JobsWaiting:
        m_documentList.setStatus(row, WindowTexts::WaitingForPrinter(progress.printerSays),
                                 progress.printerMessage);
        break;
    case PrintProgressEvent::Kind::JobsEnded:
        ShowDocumentEnd(row, progress.outcome);
        m_summaryWaiting = std::max(0, m_summaryWaiting - 1);
        if (progress.outcome.printed())
            ++m_summaryTotals.printed;
        else if (progress.outcome.kind != OutcomeKind::Stopped)
            ++m_summaryTotals.failed;
        UpdateBatchSummary();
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
    if (outcome.printed())
        m_documentList.setStatus(row, WindowTexts::kDone);
    else if (outcome.kind == OutcomeKind::Stopped)
        m_documentList.setStatus(row, WindowTexts::kStopped, outcome.reason());
    else
        m_documentList.setStatus(row, WindowTexts::kFailed, outcome.reason());
}

void CTarnwickDlg::UpdateBatchSummary() {
    if (m_batchSummary && !m_batchSummary->isHidden())
        ShowBatchSummary(m_summaryTotals);
}

void CTarnwickDlg::EndBatch() {
    SetBatchControlsEnabled(true);
    auto* start = static_cast<QPushButton*>(GetDlgItem(ControlId::kStart));
    if (!m_startText.isEmpty())
        start->setText(m_startText);
    start->setEnabled(true);
    m_stopping = false;
    m_busyTimer.stop();
    m_batchRunning = false;
    m_busyPhase = 0;
    m_shownBusyPhase = 0;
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
    QString text = WindowTexts::BatchSummary(totals.printed, totals.failed, m_summaryWaiting, totals.stopped)
                       .toHtmlEscaped();
    if (!totals.outputFolder.isEmpty()) {
        const QString url = QUrl::fromLocalFile(totals.outputFolder).toString(QUrl::FullyEncoded);
        text +=
            QStringLiteral("<br>") +
            WindowTexts::OutputFolderLine(QStringLiteral("<a href=\"%1\">%2</a>")
                                              .arg(url.toHtmlEscaped(), totals.outputFolder.toHtmlEscaped()));
    }
    m_batchSummary->setText(text);
    // Where the busy animation was: the batch is over, the area is free.
    const QRect area = BusyArea(size());
    m_batchSummary->setGeometry(area.left(), area.top(), width() * 55 / 100, area.height());
    m_batchSummary->show();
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
