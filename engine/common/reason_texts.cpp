/*
 * Translates the foreign tail of a failure reason by looking for known words in it. ChineseReason
 * splits the text at its last full-width colon and swaps the tail for the phrase of the first
 * matching table entry; the other two functions call it and compare its result with the input to
 * see whether anything was replaced, then add the original words in their own layout.
 */
#include "engine/common/reason_texts.h"

#include <iterator>

namespace {

struct ReasonPhrase {
    const char* words; // found anywhere in the tail, letter case ignored
    const char* phrase;
};

// Checked in order: a specific cause before the generic "cannot open document" it usually follows.
constexpr ReasonPhrase kPhrases[] = {
    {"needs a password", "文档有密码保护"},
    {"文档需要密码", "文档有密码保护"},
    {"password", "文档有密码保护"},
    {"Permission denied", "没有读取权限"},
    {"Operation not permitted", "没有读取权限"},
    {"No such file or directory", "文件不存在"},
    {"Is a directory", "是文件夹，不是文档"},
    {"No space left on device", "磁盘空间不足"},
    {"Disk quota exceeded", "超出磁盘配额"},
    {"Read-only file system", "文件系统只读"},
    {"File name too long", "文件名太长"},
    {"Too many open files", "打开的文件太多"},
    {"Cannot allocate memory", "内存不足"},
    {"out of memory", "内存不足"},
    {"Input/output error", "读写错误"},
    {"Connection refused", "连接被拒绝"},
    {"Connection reset", "连接被断开"},
    {"Broken pipe", "连接被断开"},
    {"timed out", "连接超时"},
    {"No route to host", "无法连接到打印服务器"},
    {"Name or service not known", "找不到打印服务器"},
    {"cannot tell in file", "无法读取文件"},
    {"cannot seek", "无法读取文件"},
    {"cannot read", "无法读取文件"},
    {"truncated", "文档不完整"},
    {"premature end", "文档不完整"},
    {"syntax error", "文档已损坏"},
    {"damaged", "文档已损坏"},
    {"corrupt", "文档已损坏"},
    {"cannot recognize", "不是有效的 PDF 或 XPS 文档"},
    {"no objects found", "不是有效的 PDF 或 XPS 文档"},
    {"cannot find startxref", "不是有效的 PDF 或 XPS 文档"},
    {"not a zip archive", "不是有效的 PDF 或 XPS 文档"},
    {"unknown document", "不是有效的 PDF 或 XPS 文档"},
    {"cannot open document", "不是有效的 PDF 或 XPS 文档"},
};

// One UTF-16 unit long, which the colon + 1 steps below count on. An ASCII colon inside a
// library's message does not split it.
const QString kColon = QStringLiteral("：");

} // namespace

QString ChineseReason(const QString& reason) {
    // The foreign words are the tail after our last Chinese colon; a reason without one is all ours.
    const qsizetype colon = reason.lastIndexOf(kColon);
    if (colon < 0)
        return reason;
    const QString head = reason.left(colon);
    const QStringView tail = QStringView(reason).mid(colon + 1);
    // The first match wins, so table order decides: a tail of "cannot open document: No such file
    // or directory" gives "文件不存在", not the phrase of the last entry.
    for (const ReasonPhrase& entry : kPhrases) {
        if (!tail.contains(QString::fromUtf8(entry.words), Qt::CaseInsensitive))
            continue;
        // Both permission entries share one phrase, so this one comparison covers them:
        // "无法写入文件：Permission denied" becomes "无法写入文件：没有写入权限".
        QString phrase = QString::fromUtf8(entry.phrase);
        // Our output file is written, not read.
        if (phrase == QStringLiteral("没有读取权限") && head.contains(QStringLiteral("写入")))
            phrase = QStringLiteral("没有写入权限");
        return head + kColon + phrase;
    }
    return reason;
}

QString ReasonToolTip(const QString& reason) {
    const QString chinese = ChineseReason(reason);
    return chinese == reason ? reason : chinese + QLatin1Char('\n') + reason;
}

QString ReasonLine(const QString& reason) {
    const QString chinese = ChineseReason(reason);
    if (chinese == reason)
        return reason;
    // A changed text means a colon was found, so the search succeeds here and yields the same tail
    // that ChineseReason replaced.
    return chinese + QStringLiteral("（") + reason.mid(reason.lastIndexOf(kColon) + 1) + QStringLiteral("）");
}
