/*
 * Turns one DocumentReport into bytes, either a tab-separated text line or a JSON object, each
 * ending in a line feed. Strings go through one of two escapers, EscapeForLine for text and
 * appendJsonString for JSON. Both walk the bytes one UTF-8 sequence at a time with the same two
 * helpers and step over a malformed byte singly, so decoding picks up again at the very next byte.
 * Nothing is kept between calls.
 */
#include "document_report.h"

#include <QByteArrayView>
#include <algorithm>

namespace {

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when there is none (overlong forms,
// surrogates and code points past U+10FFFF are not well formed).
int utf8Length(const QByteArray& bytes, qsizetype i) {
    // The caller guarantees that i is inside the array. The lead byte only proposes a length: a
    // stray continuation byte (0x80 to 0xbf) gives 0 at once, while an impossible lead such as
    // 0xff proposes 4 and is left for isValidUtf8 to reject.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    // This has to come before sliced, which must not be asked for bytes past the end. A name
    // ending in the two bytes e2 80 proposes 3, does not fit and gives 0, so each of the two is
    // then escaped alone.
    if (length == 0 || i + length > bytes.size())
        return 0;
    return QByteArrayView(bytes).sliced(i, length).isValidUtf8() ? length : 0;
}

// The code point of a sequence that ends a line for Unicode-aware readers (U+0085, U+2028, U+2029), or 0.
unsigned unicodeLineEnd(QByteArrayView sequence) {
    if (sequence == QByteArrayView("\xc2\x85"))
        return 0x85;
    if (sequence == QByteArrayView("\xe2\x80\xa8"))
        return 0x2028;
    if (sequence == QByteArrayView("\xe2\x80\xa9"))
        return 0x2029;
    return 0;
}

void appendHex(QByteArray& out, const char* prefix, unsigned value, int digits) {
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    // Writes the highest digit first and keeps leading zeros, since both escape forms need a fixed
    // width. For 0x85 with 4 digits the shifts 12, 8, 4 and 0 give 0085.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xf];
}

void appendJsonString(QByteArray& out, const QByteArray& bytes) {
    out += '"';
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const int length = utf8Length(bytes, i);
        if (length == 0) {
            appendHex(out, "\\u", 0xdc00u + c, 4);
            ++i;
            continue;
        }
        if (length > 1) {
            const QByteArrayView sequence = QByteArrayView(bytes).sliced(i, length);
            // JSON permits these characters raw, but a reader that splits on Unicode line ends
            // would cut the object in two.
            if (const unsigned lineEnd = unicodeLineEnd(sequence))
                appendHex(out, "\\u", lineEnd, 4);
            else
                out.append(sequence);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            appendHex(out, "\\u", c, 4);
        } else {
            out += static_cast<char>(c);
        }
        // The malformed case has already advanced and continued, so length is at least 1 and the
        // loop always moves on.
        i += length;
    }
    out += '"';
}

} // namespace

QByteArray EscapeForLine(const QByteArray& bytes, bool terminal) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const int length = utf8Length(bytes, i);
        if (length > 1) {
            const QByteArrayView sequence = QByteArrayView(bytes).sliced(i, length);
            // C1 controls (U+0080..U+009F) steer terminals as the 7-bit ones do; line ends split lines
            // wherever they go.
            const bool c1 = c == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) < 0xa0;
            // U+0085 is both a C1 control and a line end, so it is escaped even off a terminal.
            // U+009B (c2 9b) becomes \xc2\x9b on a terminal and stays raw elsewhere.
            if ((c1 && terminal) || unicodeLineEnd(sequence) != 0) {
                for (const char byte : sequence)
                    appendHex(out, "\\x", static_cast<unsigned char>(byte), 2);
            } else {
                out.append(sequence);
            }
            i += length;
            continue;
        }
        // The malformed cases come first because such a byte would otherwise match no test below
        // and reach the terminal raw in the last branch. Doubling the backslash keeps an escape
        // written here distinct from a name that holds the same characters.
        if (length == 0 && !terminal)
            out += static_cast<char>(c);
        else if (length == 0)
            appendHex(out, "\\x", c, 2);
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            appendHex(out, "\\x", c, 2);
        else
            out += static_cast<char>(c);
        ++i;
    }
    return out;
}

QByteArray FormatReportLine(const DocumentReport& report, bool terminal) {
    QByteArray status;
    switch (report.outcome) {
    case ReportOutcome::Printed:
        status = "完成";
        if (!report.note.isEmpty())
            status += "：" + EscapeForLine(report.note.toUtf8(), terminal);
        break;
    case ReportOutcome::Failed:
        status = "失败：" + EscapeForLine(report.reason.toUtf8(), terminal);
        break;
    case ReportOutcome::PartlyPrinted:
    case ReportOutcome::Unconfirmed:
    case ReportOutcome::Stopped:
        // The reason begins with the word itself and says how far the document got.
        status =
            report.reason.isEmpty() ? QByteArray("已停止") : EscapeForLine(report.reason.toUtf8(), terminal);
        break;
    case ReportOutcome::Pending:
        status = "等待打印机";
        if (!report.printerSays.isEmpty())
            status += "：" + EscapeForLine(report.printerSays.toUtf8(), terminal);
        break;
    case ReportOutcome::Submitted:
        status = "已送出";
        break;
    }
    // Both halves are escaped already, so the only raw tab and line feed are the two added here,
    // and a reader can split at the first tab.
    return EscapeForLine(report.path, terminal) + '\t' + status + '\n';
}

namespace {

// The names carry their own JSON quotes so that the fallback null can be appended the same way
// without them.
const char* outcomeName(ReportOutcome outcome) {
    switch (outcome) {
    case ReportOutcome::Printed:
        return "\"printed\"";
    case ReportOutcome::Failed:
        return "\"failed\"";
    case ReportOutcome::PartlyPrinted:
        return "\"partly_printed\"";
    case ReportOutcome::Stopped:
        return "\"stopped\"";
    case ReportOutcome::Pending:
        return "\"pending\"";
    case ReportOutcome::Submitted:
        return "\"submitted\"";
    case ReportOutcome::Unconfirmed:
        return "\"unconfirmed\"";
    }
    return "null";
}

QByteArray numberOrNull(const std::optional<int>& value) {
    return value ? QByteArray::number(*value) : QByteArray("null");
}

// Page indices (from 0) as the user counts them, in ascending order: [2,3].
QByteArray pageNumbers(QList<int> pages) {
    // The list was taken by value, so sorting leaves the report's own order alone. Indices 2 and 0
    // come out as [1,3], and an empty list as [].
    std::sort(pages.begin(), pages.end());
    QByteArray out = "[";
    for (qsizetype i = 0; i < pages.size(); ++i)
        out += (i > 0 ? "," : "") + QByteArray::number(pages[i] + 1);
    return out + ']';
}

} // namespace

QByteArray FormatReportJson(const DocumentReport& report) {
    QByteArray out = "{\"path\":";
    appendJsonString(out, report.givenPath);
    out += ",\"outcome\":";
    out += outcomeName(report.outcome);
    out += ",\"reason_kind\":";
    // An empty reason kind or reason stays an empty string, whereas the IPP status name,
    // printer_says and note turn into null when empty.
    appendJsonString(out, report.reasonKind.toUtf8());
    out += ",\"reason\":";
    appendJsonString(out, report.reason.toUtf8());
    out += ",\"pages\":" + QByteArray::number(report.pages);
    out += ",\"pages_rendered\":" + QByteArray::number(report.pagesRendered);
    out += ",\"copies_requested\":" + QByteArray::number(report.copiesRequested);
    out += ",\"copies_accepted\":" + QByteArray::number(report.copiesAccepted);
    out += ",\"copies_printed\":" + QByteArray::number(report.copiesPrinted);
    out += ",\"copies_unconfirmed\":" + QByteArray::number(report.copiesUnconfirmed);
    out += ",\"copies_cancelled\":" + QByteArray::number(report.copiesCancelled);
    out += ",\"copies_failed\":" + QByteArray::number(report.copiesFailed);
    out += ",\"ipp_status\":";
    if (report.ippStatus.isEmpty())
        out += "null";
    else
        appendJsonString(out, report.ippStatus.toUtf8());
    out += ",\"ipp_status_code\":" + numberOrNull(report.ippStatusCode);
    out += ",\"http_status\":" + numberOrNull(report.httpStatus);
    out += ",\"job_ids\":[";
    // Job ids keep the report's order and values; only page lists are sorted and counted from 1.
    for (qsizetype i = 0; i < report.jobIds.size(); ++i)
        out += (i > 0 ? "," : "") + QByteArray::number(report.jobIds[i]);
    out += "],\"printed_pages\":" + pageNumbers(report.printedPages);
    out += ",\"failed_pages\":" + pageNumbers(report.failedPages);
    out += ",\"printer_says\":";
    if (report.printerSays.isEmpty())
        out += "null";
    else
        appendJsonString(out, report.printerSays.toUtf8());
    out += ",\"note\":";
    if (report.note.isEmpty())
        out += "null";
    else
        appendJsonString(out, report.note.toUtf8());
    out += "}\n";
    return out;
}
