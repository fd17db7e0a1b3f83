/*
 * Keeps one ReportRow per document path and moves it from "pending" through "waiting" to a final
 * outcome as the batch's events come in. A start replaces the row whole, later events update it in
 * place, and the report receives copies in the order it asks for. Each outcome is set twice, as a
 * fixed word that code compares and as the text shown to the user, so the two must change
 * together.
 */
#include "ui/report_rows.h"

#include "platform/spooler.h"
#include "ui/window_texts.h"

// Creates the row when the path is new. Setting the file is what marks a row as known, since
// rows() takes an empty file to mean never started. Use the reference before the hash changes
// again.
ReportRow& ReportRows::row(const QString& path) {
    ReportRow& found = m_rows[path];
    found.file = path;
    return found;
}

// The index picks both the path and its ticket, so documents must be in the batch's own order.
// Inserting a fresh row drops the reason, job ids and end time of an earlier run.
void ReportRows::started(const QStringList& documents, const Batch& batch, const QString& printer) {
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString& path = documents[i];
        ReportRow fresh;
        fresh.file = path;
        fresh.copies = batch.ticketFor(i).copies;
        fresh.printer = batch.destination.isPdfFolder() ? Spooler::kPdfDestination : printer;
        fresh.ticket = BatchTicketJson(batch, printer, i);
        fresh.outcome = "pending";
        fresh.outcomeText = WindowTexts::kWaiting;
        fresh.started = now;
        m_rows.insert(path, fresh);
    }
}

// The check keeps a late page count from creating a row for a forgotten document; such a row would
// have a file but no outcome.
void ReportRows::pages(const QString& path, int pageCount) {
    if (m_rows.contains(path))
        row(path).pages = pageCount;
}

void ReportRows::handedOver(const QString& path, const DocumentOutcome& outcome) {
    ReportRow& handed = row(path);
    handed.pages = outcome.pageCount;
    handed.jobIds = outcome.jobIds;
    handed.outcome = "waiting";
    handed.outcomeText = WindowTexts::kWaitingForPrinter;
}

// An outcome without pages or job ids keeps those recorded earlier: if 12 pages were reported and
// the outcome says 0, the row still says 12.
void ReportRows::ended(const QString& path, const DocumentOutcome& outcome) {
    ReportRow& done = row(path);
    if (outcome.pageCount > 0)
        done.pages = outcome.pageCount;
    if (!outcome.jobIds.isEmpty())
        done.jobIds = outcome.jobIds;
    done.ended = QDateTime::currentDateTime();
    if (outcome.printed()) {
        done.outcome = "printed";
        done.outcomeText = WindowTexts::kDone;
        done.reason.clear();
    } else if (outcome.partlyPrinted()) {
        done.outcome = "partly_printed";
        done.outcomeText = WindowTexts::kPartlyPrinted;
        done.reason = outcome.reason();
        done.printedPages = outcome.printedPages;
        done.failedPages = outcome.failedPages;
    } else if (outcome.kind == OutcomeKind::Unconfirmed) {
        done.outcome = "unconfirmed";
        done.outcomeText = QStringLiteral("未确认");
        done.reason = outcome.reason();
    } else if (outcome.kind == OutcomeKind::Stopped) {
        done.outcome = "stopped";
        done.outcomeText = WindowTexts::kStopped;
        done.reason = outcome.reason();
    } else {
        // Every kind not picked out above ends here as a failure.
        done.outcome = "failed";
        done.outcomeText = WindowTexts::kFailed;
        done.reason = outcome.reason();
    }
}

// For a failure that comes with a reason but no DocumentOutcome; pages and job ids stay as they
// were.
void ReportRows::failed(const QString& path, const QString& reason) {
    ReportRow& done = row(path);
    done.ended = QDateTime::currentDateTime();
    done.outcome = "failed";
    done.outcomeText = WindowTexts::kFailed;
    done.reason = reason;
}

QList<ReportRow> ReportRows::rows(const QStringList& documents, const QString& pendingText) const {
    QList<ReportRow> list;
    for (const QString& path : documents) {
        // value() gives a copy and adds nothing to the hash, so the pending entry filled in below
        // exists only in the returned list.
        ReportRow entry = m_rows.value(path);
        if (entry.file.isEmpty()) {
            entry.file = path;
            entry.outcome = "pending";
            entry.outcomeText = pendingText;
        }
        list << entry;
    }
    return list;
}
