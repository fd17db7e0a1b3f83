#include "document_report.h"

#include <QByteArrayView>

namespace {

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when there is none (overlong forms,
// surrogates and code points past U+10FFFF are not well formed).
int utf8Length(const QByteArray& bytes, qsizetype i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || i + length > bytes.size())
        return 0;
    return QByteArrayView(bytes).sliced(i, length).isValidUtf8() ? length : 0;
}

void appendHex(QByteArray& out, const char* prefix, unsigned value, int digits) {
    static const char hex[] = "0123456789abcdef";
    out += prefix;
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
            out += bytes.mid(i, length);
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
            // C1 controls (U+0080..U+009F) steer terminals as the 7-bit ones do.
            const bool c1 = c == 0xc2 && static_cast<unsigned char>(bytes[i + 1]) < 0xa0;
            if (c1 && terminal) {
                appendHex(out, "\\x", c, 2);
                appendHex(out, "\\x", static_cast<unsigned char>(bytes[i + 1]), 2);
            } else {
                out += bytes.mid(i, length);
            }
            i += length;
            continue;
        }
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
    const QByteArray status =
        report.printed ? QByteArray("完成") : "失败：" + EscapeForLine(report.reason.toUtf8(), terminal);
    return EscapeForLine(report.path, terminal) + '\t' + status + '\n';
}

QByteArray FormatReportJson(const DocumentReport& report) {
    QByteArray out = "{\"path\":";
    appendJsonString(out, report.givenPath);
    out += ",\"outcome\":";
    out += report.printed ? "\"printed\"" : "\"failed\"";
    out += ",\"reason_kind\":";
    appendJsonString(out, report.reasonKind.toUtf8());
    out += ",\"reason\":";
    appendJsonString(out, report.reason.toUtf8());
    out += ",\"pages\":" + QByteArray::number(report.pages);
    out += ",\"pages_rendered\":" + QByteArray::number(report.pagesRendered);
    out += ",\"copies_requested\":" + QByteArray::number(report.copiesRequested);
    out += ",\"copies_accepted\":" + QByteArray::number(report.copiesAccepted);
    out += "}\n";
    return out;
}
