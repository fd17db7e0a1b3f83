#pragma once
// File names on Linux are bytes. Names that are not valid UTF-8 still have to open, so bytes that do not
// decode are carried through QString as lone surrogates U+DC80..U+DCFF and turned back into the same bytes.

#include <QByteArray>
#include <QString>
#include <QUrl>

QString PathFromNative(const QByteArray& bytes);
QByteArray NativeFromPath(const QString& path);

// The path of a local file URL as a drop or a file picker gives it, keeping bytes that are not UTF-8
// (QUrl::toLocalFile turns them into U+FFFD, and the file can no longer be opened). Empty when the URL is
// not a local file.
QString PathFromFileUrl(const QUrl& url);
