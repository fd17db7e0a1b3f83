#pragma once
// A reason in the user's language, for the window and the command line alike. Reasons start with our own
// Chinese phrase and end with the words of MuPDF, CUPS or the system, mostly English; the common ones are
// put in short Chinese phrases, the library's own words kept after them.

#include <QString>

// The reason with its English tail replaced by a Chinese phrase when a known one fits; as given otherwise.
QString ChineseReason(const QString& reason);
// The row's tooltip: the Chinese reason, then the original text on a line of its own when it differs.
QString ReasonToolTip(const QString& reason);
// One line: the Chinese reason, then the library's own words in brackets when they were replaced
// ("无法打开文档：无法读取文件（cannot tell in file）").
QString ReasonLine(const QString& reason);
