#pragma once
// Small files that tests write for themselves.

#include <QByteArray>
#include <QString>

// Creates or replaces the file with exactly these bytes; false when it cannot be written.
bool WriteTestFile(const QString& path, const QByteArray& bytes);
