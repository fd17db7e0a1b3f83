#pragma once
// A batch report: one row per document (file, pages, copies, printer, ticket, outcome, reason, job ids,
// times), written as CSV or JSON. The one writer of both formats: the window's exported list and the
// watched folder's journal go through it alike.
//
// CSV: UTF-8 with a byte-order mark (so a spreadsheet reads the Chinese text as such), a header row, CRLF
// line ends, every field quoted, quotes doubled. A field that a spreadsheet would take for a formula (it
// starts with =, +, -, @, a tab or a carriage return) gets a leading apostrophe, so a file name cannot run
// anything in the reader's spreadsheet. JSON: an array of objects, one per row, keys as in ReportRow.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct ReportRow {
    QString file;  // the document's path
    int pages = 0; // 0 when it was not opened
    int copies = 0;
    QString printer;
    QByteArray ticket;   // its options, a JSON object ("{}" when none were recorded)
    QByteArray outcome;  // a stable keyword: printed, failed, partly_printed, unconfirmed, waiting, stopped,
                         // pending
    QString outcomeText; // the same for people, as the window shows it
    QString reason;      // empty when printed
    QList<int> jobIds;   // the print system's jobs, in copy order
    // A document printed in part: its own pages (from 0) that printed and that could not be drawn; JSON
    // only, as page numbers from 1 (the reason says them in CSV).
    QList<int> printedPages;
    QList<int> failedPages;
    QDateTime started; // invalid when it never started
    QDateTime ended;   // invalid while it is not final
};

struct Batch;
// A batch's ticket as reports and the journal keep it, a JSON object: printer (the destination as named),
// copies, orientation, quality, and sides and color when asked for.
QByteArray BatchTicketJson(const Batch& batch, const QString& printer, qsizetype document = -1);

enum class ReportFormat { Csv, Json };

QByteArray WriteReport(const QList<ReportRow>& rows, ReportFormat format);
