#pragma once
// How tarnwick-print reports one document: a line of text for people, or a JSON object for scripts. Plain
// functions over a plain struct, so the outcome's source can change without touching the formats.
//
// Text: PATH<TAB>完成, PATH<TAB>失败：REASON, PATH<TAB>部分打印：第 1 页已打印，第 2 至 3 页失败,
// PATH<TAB>未确认：REASON, PATH<TAB>已停止 (a document the stop
// cut short says how far it got after a "："), PATH<TAB>等待打印机 (with what holds the jobs after a "："
// when the printer says something) or PATH<TAB>已送出, always one line. In the path and the reason a
// backslash becomes \\, a tab \t, a line feed \n, a carriage return \r and any other control character \xHH.
// The characters that end a line for Unicode-aware readers, U+0085, U+2028 and U+2029, are written as \xHH of
// each of their UTF-8 bytes
// (\xc2\x85, \xe2\x80\xa8, \xe2\x80\xa9). On a terminal, bytes that are not UTF-8 and the other C1 controls
// become \xHH too; elsewhere they are written as they are.
//
// JSON:
// {"path":…,"outcome":"printed"|"failed"|"partly_printed"|"stopped"|"pending"|"submitted"|"unconfirmed",
// "reason_kind":…,
// "reason":…,"pages":…,"pages_rendered":…,"copies_requested":…,"copies_accepted":…,"copies_printed":…,
// "copies_unconfirmed":…,"copies_cancelled":…,"copies_failed":…,"ipp_status":…,"ipp_status_code":…,
// "http_status":…} on one line. The path is the argument as given; a byte that is not UTF-8 is written as
// the lone surrogate \udcHH (0xHH + 0xDC00), so Python's os.fsencode gives the bytes back. U+0085, U+2028
// and U+2029 are written \u0085, \u2028 and \u2029. The print system's answer to the copy that failed:
// ipp_status its IPP status name ("server-error-not-accepting-jobs"), ipp_status_code its number, both
// null when no IPP answer was read; http_status the HTTP status of the exchange, null when none took place;
// job_ids the print system's jobs of the accepted copies; printed_pages and failed_pages the document's pages
// (from 1) confirmed printed and not drawn; printer_says what holds pending jobs, or null;
// note what is said of a document that printed all the same, or null. A printed document with a note reads
// PATH<TAB>完成：NOTE.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

enum class ReportOutcome {
    Printed, // every copy's job completed (for the PDF destination: every file written)
    Failed,
    PartlyPrinted, // a page did not render, and the pages before it printed: a failure that says so
    Stopped,       // the batch was stopped before this document was done, or before it was reached
    Pending,       // every copy accepted, and jobs still waited at the printer when the wait ended
    Submitted,     // every copy accepted, and the jobs were not followed (--no-wait)
    Unconfirmed,   // handed over, and the print system could no longer say whether every copy printed
};

struct DocumentReport {
    QByteArray givenPath; // the argument as given, in the file system's bytes
    QByteArray path;      // the absolute path the batch used, in the file system's bytes
    ReportOutcome outcome = ReportOutcome::Failed;
    // A stable name: "none", "cannot_open", "not_regular_file", "no_pages", "page_failed", "page_timed_out",
    // "printer_refused", "printer_unreachable", "output_not_writable", "scratch_folder_failed",
    // "copies_out_of_range", "job_aborted", "job_canceled", "unconfirmed" or "stopped".
    QString reasonKind;
    QString reason; // for people; empty when printed
    int pages = 0;
    int pagesRendered = 0;
    int copiesRequested = 0;
    int copiesAccepted = 0;
    // How the accepted copies' jobs ended, once followed: printed, not to be confirmed, cancelled, failed.
    int copiesPrinted = 0;
    int copiesUnconfirmed = 0;
    int copiesCancelled = 0;
    int copiesFailed = 0;
    QString ippStatus;                // the IPP status's name; empty when no IPP answer was read
    std::optional<int> ippStatusCode; // its number; none when no IPP answer was read
    std::optional<int> httpStatus;    // the exchange's HTTP status; none when none took place
    QList<int> jobIds;                // the print system's jobs of the accepted copies, in copy order
    QList<int> printedPages;          // the document's pages (from 0) confirmed printed in every copy
    QList<int> failedPages;           // its pages (from 0) that did not render and so did not go out
    QString printerSays;              // Pending: what holds the jobs, in Chinese; empty when nothing is said
    QString note; // said of a document that printed all the same (pages asked for that it lacks); or empty
};

// Bytes made safe for one line of text, as described above.
QByteArray EscapeForLine(const QByteArray& bytes, bool terminal);

// The text line for the document, with its line feed.
QByteArray FormatReportLine(const DocumentReport& report, bool terminal);

// The JSON object for the document, with its line feed.
QByteArray FormatReportJson(const DocumentReport& report);
