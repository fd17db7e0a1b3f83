#pragma once
// A failed row's reason in the user's language. Reasons start with our own Chinese phrase and end with the
// words of MuPDF, CUPS or the system, mostly English; the common ones are put in short Chinese phrases.

#include <QString>

// The reason with its English tail replaced by a Chinese phrase when a known one fits; as given otherwise.
QString ChineseReason(const QString& reason);
// The row's tooltip: the Chinese reason, then the original text on a line of its own when it differs.
QString ReasonToolTip(const QString& reason);
