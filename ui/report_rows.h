#pragma once
// What the window knows of each row for its report: the batch it went with and what became of it, kept
// from the batch's events by the row's document. Rows never started report as waiting their turn.

#include "engine/batch/batch_report.h"
#include "engine/batch/print_job.h"

#include <QHash>
#include <QStringList>

class ReportRows {
public:
    void started(const QStringList& documents, const Batch& batch, const QString& printer);
    void pages(const QString& path, int pageCount);
    void handedOver(const QString& path, const DocumentOutcome& outcome);
    void ended(const QString& path, const DocumentOutcome& outcome);
    void failed(const QString& path, const QString& reason);
    void forget(const QString& path) { m_rows.remove(path); }

    // The rows of these documents in this order; one never started reads `pendingText`.
    QList<ReportRow> rows(const QStringList& documents, const QString& pendingText) const;

private:
    ReportRow& row(const QString& path);
    QHash<QString, ReportRow> m_rows;
};
