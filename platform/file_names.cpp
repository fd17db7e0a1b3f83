/*
 * Converts file names between native bytes and QString without loss. PathFromNative escapes each
 * undecodable byte as a lone surrogate, NativeFromPath reverses that, and PathFromFileUrl feeds a
 * URL's decoded bytes through the first.
 */
#include "file_names.h"

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there do not form one.
int validSequenceLength(const QByteArray& s, qsizetype i) {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int length = 0;
    char32_t minimum = 0;
    char32_t cp = 0;
    if (b0 < 0x80)
        return 1;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, values past Unicode's end and encoded surrogates. C0 AF yields 0x2F,
    // below the two-byte minimum 0x80, so both bytes are escaped instead.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString PathFromNative(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    // Valid stretches are decoded in one go; only the bytes that do not decode are handled one by one.
    qsizetype runStart = 0;
    qsizetype i = 0;
    // Reads i by reference, so it must run before i moves past the bad byte.
    const auto flushRun = [&] {
        if (i > runStart)
            out.append(QString::fromUtf8(bytes.constData() + runStart, i - runStart));
    };
    while (i < bytes.size()) {
        const int length = validSequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        flushRun();
        // ASCII bytes pass as valid, so a byte here is 0x80 or above: FF becomes U+DCFF.
        out.append(QChar(static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(bytes[i]))));
        runStart = ++i;
    }
    flushRun();
    return out;
}

QByteArray NativeFromPath(const QString& path) {
    QByteArray out;
    // One UTF-16 unit needs at most three UTF-8 bytes.
    out.reserve(path.size() * 3);
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            out.append(QStringView(path).mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // A low surrogate after a high one belongs to a real character, as in D83D DC80, and must
        // not be split into a byte.
        const bool escapedByte =
            u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !QChar::isHighSurrogate(path[i - 1].unicode()));
        if (escapedByte) {
            flushRun(i);
            out.append(static_cast<char>(u & 0xFF));
            runStart = i + 1;
        }
    }
    flushRun(path.size());
    return out;
}

QString PathFromFileUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    // A file on another host keeps Qt's own form ("//host/path").
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return url.toLocalFile();
    // The path is taken still percent-encoded, so %FF becomes the byte FF and then U+DCFF.
    return PathFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}
