/*
 * Writes test files, flushing so that buffered write errors also return false.
 */
#include "test_files.h"

#include <QFile>

bool WriteTestFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
