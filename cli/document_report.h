#pragma once
// How tarnwick-print reports one document: a line of text for people, or a JSON object for scripts. Plain
// functions over a plain struct, so the outcome's source can change without touching the formats.
//
// Text: PATH<TAB>完成 or PATH<TAB>失败：REASON, always one line. In the path and the reason a backslash
// becomes \\, a tab \t, a line feed \n, a carriage return \r and any other control character \xHH; on a
// terminal, bytes that are not UTF-8 become \xHH too (elsewhere they are written as they are).
//
// JSON: {"path":…,"outcome":"printed"|"failed","reason_kind":…,"reason":…,"pages":…,"pages_rendered":…,
// "copies_requested":…,"copies_accepted":…} on one line. The path is the argument as given; a byte that is
// not UTF-8 is written as the lone surrogate \udcHH (0xHH + 0xDC00), so Python's os.fsencode gives the
// bytes back.

#include <QByteArray>
#include <QString>

struct DocumentReport {
    QByteArray givenPath; // the argument as given, in the file system's bytes
    QByteArray path;      // the absolute path the batch used, in the file system's bytes
    bool printed = false;
    // A stable name: "none", "cannot_open", "not_regular_file", "no_pages", "page_failed", "page_timed_out",
    // "printer_refused", "printer_unreachable", "output_not_writable" or "stopped".
    QString reasonKind;
    QString reason; // for people; empty when printed
    int pages = 0;
    int pagesRendered = 0;
    int copiesRequested = 0;
    int copiesAccepted = 0;
};

// Bytes made safe for one line of text, as described above.
QByteArray EscapeForLine(const QByteArray& bytes, bool terminal);

// The text line for the document, with its line feed.
QByteArray FormatReportLine(const DocumentReport& report, bool terminal);

// The JSON object for the document, with its line feed.
QByteArray FormatReportJson(const DocumentReport& report);
