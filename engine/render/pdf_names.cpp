/*
 * Copies page content token by token and shortens just the names that run over the limit. One loop
 * looks at the current byte to decide what starts there, finds where that token ends and passes
 * the end to copyUntil, which appends the bytes and moves i on together. Strings, comments and
 * inline image data are recognised so that a slash inside them is not taken for the start of a
 * name.
 */
#include "engine/render/pdf_names.h"

#include <algorithm>

namespace {

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QByteArray CutLongNames(const QByteArray& content) {
    QByteArray out;
    out.reserve(content.size());
    const qsizetype n = content.size();
    qsizetype i = 0;
    const auto copyUntil = [&](qsizetype end) {
        out.append(content.constData() + i, end - i);
        i = end;
    };
    while (i < n) {
        const char c = content[i];
        if (c == '%') { // a comment, to the end of its line
            qsizetype end = i;
            while (end < n && content[end] != '\r' && content[end] != '\n')
                ++end;
            copyUntil(end);
        } else if (c == '(') { // a string: balanced parentheses, backslash escapes
            qsizetype end = i + 1;
            for (int depth = 1; end < n && depth > 0; ++end) {
                // Skips the escaped byte, so \( and \) do not change the depth. Content ending in
                // a backslash leaves end at n + 1, which the std::min below brings back.
                if (content[end] == '\\')
                    ++end;
                else if (content[end] == '(')
                    ++depth;
                else if (content[end] == ')')
                    --depth;
            }
            copyUntil(std::min(end, n));
        } else if (c == '<' && i + 1 < n && content[i + 1] == '<') { // a dictionary
            // Just the two brackets are copied, so names inside the dictionary go through the loop
            // and are cut too.
            copyUntil(i + 2);
        } else if (c == '<') { // a hex string
            const qsizetype close = content.indexOf('>', i);
            copyUntil(close < 0 ? n : close + 1);
        } else if (c == '/') {
            qsizetype end = i + 1, cut = -1;
            int bytes = 0;
            while (end < n && !isWhite(content[end]) && !isDelimiter(content[end])) {
                const bool escape =
                    content[end] == '#' && end + 2 < n && isHex(content[end + 1]) && isHex(content[end + 2]);
                end += escape ? 3 : 1;
                // The cut falls after a whole escape: with 126 plain bytes, then #41, then B, the
                // name counts 128 bytes, cut lies behind #41 and B is dropped.
                if (++bytes == kMaxNameBytes)
                    cut = end;
            }
            if (bytes > kMaxNameBytes) {
                out.append(content.constData() + i, cut - i);
                i = end;
            } else {
                copyUntil(end);
            }
        } else if (c == 'I' && i + 1 < n && content[i + 1] == 'D' && (i == 0 || isWhite(content[i - 1])) &&
                   (i + 2 >= n || isWhite(content[i + 2]))) {
            // Inline image data, binary, up to the EI that ends it.
            qsizetype end = i + 3;
            for (; end + 1 < n; ++end)
                if (isWhite(content[end - 1]) && content[end] == 'E' && content[end + 1] == 'I' &&
                    (end + 2 >= n || isWhite(content[end + 2]) || isDelimiter(content[end + 2])))
                    break;
            copyUntil(std::min(end, n));
        } else {
            qsizetype end = i + 1;
            while (end < n && content[end] != '%' && content[end] != '(' && content[end] != '<' &&
                   content[end] != '/' && !(content[end] == 'I' && isWhite(content[end - 1])))
                ++end;
            copyUntil(end);
        }
    }
    return out;
}
