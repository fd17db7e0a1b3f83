#include "engine/print_job.h"
#include "engine/print_worker.h"
#include "res/dialog_templates.h"
#include "ui/main_dialog_painting.h"
#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <QThread>

namespace {

// Locked for the length of a batch, in this order; the other settings stay free and count from the next
// start.
constexpr int kBatchControls[] = {ControlId::kAddFiles, ControlId::kRemoveFile, ControlId::kClearList,
                                  ControlId::kStart,    ControlId::kAddFolder,  ControlId::kCopies};

} // namespace

bool CTarnwickDlg::workerAlive() const {
    return m_worker && !m_worker->isFinished();
}

void CTarnwickDlg::SetBatchControlsEnabled(bool enabled) {
    for (int id : kBatchControls)
        GetDlgItem(id)->setEnabled(enabled);
}

void CTarnwickDlg::OnStart() {
    const int rows = m_documentList.rowCount();
    if (rows == 0) {
        m_prompts->message(this, WindowTexts::kNothingToPrint, DialogPrompts::Buttons::Ok);
        return;
    }
    // The previous worker posted its end already; let it return before the globals change under it.
    if (m_worker)
        m_worker->wait();

    m_documentList.setAllStatuses(WindowTexts::kWaiting);
    SetBatchControlsEnabled(false);
    g_printQueue = m_documentList.pathsTopDown();
    g_printSettings.copies = Combo(ControlId::kCopies)->currentText().trimmed().toInt();
    g_printSettings.landscape =
        Combo(ControlId::kOrientation)->currentText() == WindowTexts::kLandscape ? 1 : 0;
    QComboBox* printer = Combo(ControlId::kPrinter);
    g_printSettings.printerName = printer->currentIndex() >= 0 ? printer->currentText() : QString();

    m_batchRunning = true;
    m_busyPhase = 0;
    m_busyTimer.start();
    QThread* worker = QThread::create([this] { PrintWorkerProc(this); });
    worker->setParent(this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    worker->start(QThread::IdlePriority);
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
        else
            m_documentList.setStatus(row, WindowTexts::kFailed, progress.outcome.reason());
        m_busyPhase = 0;
        break;
    case PrintProgressEvent::Kind::BatchDone:
        EndBatch();
        break;
    }
}

void CTarnwickDlg::EndBatch() {
    SetBatchControlsEnabled(true);
    m_busyTimer.stop();
    m_batchRunning = false;
    m_busyPhase = 0;
    m_shownBusyPhase = 0;
    update(BusyArea(size()));
}

void CTarnwickDlg::OnBusyTimer() {
    ++m_busyPhase;
    m_shownBusyPhase = m_busyPhase;
    if (m_busyPhase >= 3)
        m_busyPhase = 0;
    update(BusyArea(size()));
}
