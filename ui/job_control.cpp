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

void CTarnwickDlg::OnStart() {
    if (m_batchRunning) {
        // No question: the rows show how far it got, and a stopped batch can be started again.
        if (m_worker)
            m_worker->requestStop();
        return;
    }
    const int rows = m_documentList.rowCount();
    if (rows == 0) {
        m_prompts->message(this, WindowTexts::kNothingToPrint, DialogPrompts::Buttons::Ok);
        return;
    }
    // The previous worker posted its end already; let it return first.
    m_worker.reset();

    m_documentList.setAllStatuses(WindowTexts::kWaiting);
    SetBatchControlsEnabled(false);
    g_printQueue = m_documentList.pathsTopDown();
    g_printSettings.copies = Combo(ControlId::kCopies)->currentText().trimmed().toInt();
    g_printSettings.orientation = Combo(ControlId::kOrientation)->currentText() == WindowTexts::kLandscape
                                      ? Orientation::Landscape
                                      : Orientation::Portrait;
    QComboBox* printer = Combo(ControlId::kPrinter);
    g_printSettings.pdfDestination = printer->currentData().toInt() == WindowTexts::kPdfDestinationEntry;
    g_printSettings.printerName =
        printer->currentIndex() >= 0 && !g_printSettings.pdfDestination ? printer->currentText() : QString();

    auto* start = static_cast<QPushButton*>(GetDlgItem(ControlId::kStart));
    m_startText = start->text();
    start->setText(WindowTexts::kStop);
    if (m_batchSummary)
        m_batchSummary->hide();
    m_batchRunning = true;
    m_busyPhase = 0;
    m_busyTimer.start();
    Batch batch;
    batch.documents = g_printQueue;
    batch.destination = g_printSettings.pdfDestination ? PrintDestination::PdfFolder()
                                                       : PrintDestination::Queue(g_printSettings.printerName);
    batch.copies = g_printSettings.copies;
    batch.orientation = g_printSettings.orientation;
    batch.pageTimeout = g_printSettings.pageTimeout;
    m_worker = std::make_unique<PrintWorker>(std::move(batch), this);
    m_worker->start();
}

bool CTarnwickDlg::StopBatchAndWait(std::chrono::milliseconds bound) {
    if (!m_worker)
        return true;
    m_worker->requestStop();
    return m_worker->waitFor(bound);
}

void CTarnwickDlg::LeaveNow() {
    StopBatchAndWait(kLeaveBound);
    QDialog::reject();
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
        if (progress.outcome.printed())
            m_documentList.setStatus(row, WindowTexts::kDone);
        else if (progress.outcome.kind == OutcomeKind::Stopped)
            m_documentList.setStatus(row, WindowTexts::kStopped, progress.outcome.reason());
        else
            m_documentList.setStatus(row, WindowTexts::kFailed, progress.outcome.reason());
        m_busyPhase = 0;
        break;
    case PrintProgressEvent::Kind::BatchDone:
        EndBatch();
        ShowBatchSummary(progress.totals);
        break;
    }
}

void CTarnwickDlg::EndBatch() {
    SetBatchControlsEnabled(true);
    if (!m_startText.isEmpty())
        static_cast<QPushButton*>(GetDlgItem(ControlId::kStart))->setText(m_startText);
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
    QString text = WindowTexts::BatchSummary(totals.printed, totals.failed, totals.stopped).toHtmlEscaped();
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
