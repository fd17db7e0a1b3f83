#pragma once
// PDF names longer than 127 bytes, the limit readers are built for. MuPDF keeps the first 127 bytes of
// such a name wherever it reads one, so the resources it reads are keyed by the cut names; content that
// goes over as it is stored must use the same names, or readers built otherwise lose what they name.

#include <QByteArray>

inline constexpr int kMaxNameBytes = 127;

// The content with every name longer than kMaxNameBytes (counted as decoded, #xx one byte) cut to its
// first kMaxNameBytes; strings, comments and inline images are left as they are.
QByteArray CutLongNames(const QByteArray& content);
