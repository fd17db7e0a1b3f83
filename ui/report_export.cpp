// The window's report: the list as the batch report writer writes it.

#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QSaveFile>

void CTarnwickDlg::OnExportReport() {
    ReportFormat format = ReportFormat::Csv;
    const QString file = m_prompts->reportFile(this, &format);
    if (file.isEmpty())
        return;
    QString why;
    if (!ExportReport(file, format, &why))
        m_prompts->message(this, WindowTexts::ReportNotWritten(file, why), DialogPrompts::Buttons::Ok);
}

bool CTarnwickDlg::ExportReport(const QString& file, ReportFormat format, QString* why) const {
    QList<ReportRow> rows = m_reportRows.rows(m_documentList.pathsTopDown(), WindowTexts::kWaiting);
    // What the row shows now is what the report says of it, in the row's own words.
    for (ReportRow& row : rows) {
        const int at = m_documentList.rowOf(row.file);
        if (at >= 0 && row.outcome != "pending")
            row.outcomeText = m_documentList.status(at);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(WriteReport(rows, format)) < 0 || !out.commit()) {
        *why = out.errorString();
        return false;
    }
    return true;
}
