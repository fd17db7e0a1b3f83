#pragma once
// Lists the PDF and XPS documents directly in one folder, ordered by their file stamps.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Appends the documents of `folder` to `documents`: PDF entries then XPS entries (letter case ignored), in
// the order the file system lists them, then ordered by stamp. order 0: oldest first; 1: newest first; any
// other value: scan order. Entries with equal stamps stay together in scan order. A sub-folder named like a
// document is listed; an entry that vanished before its stamp was read, and a pipe or device, are not.
void CollectFolderDocuments(const QString& folder, QStringList& documents, int order);

// The file's local modification time as 17 digits (yyyyMMddhhmmsszzz) followed by a line feed; empty
// when the file cannot be looked at.
QByteArray GetFileStamp(const QString& path);
