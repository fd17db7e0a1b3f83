#pragma once
// File names on Linux are bytes. Names that are not valid UTF-8 still have to open, so bytes that do not
// decode are carried through QString as lone surrogates U+DC80..U+DCFF and turned back into the same bytes.

#include <QByteArray>
#include <QString>

QString PathFromNative(const QByteArray& bytes);
QByteArray NativeFromPath(const QString& path);

// The UTF-8 (file system) form of a path, as MuPDF and POSIX calls take it.
QByteArray WideToUtf8(const QString& path);
