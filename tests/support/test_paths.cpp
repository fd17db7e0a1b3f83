#include "test_paths.h"

#include <QDir>
#include <QFileInfo>

QString FixturePath(const QString& name) { return QDir(QStringLiteral(TARNWICK_FIXTURES)).filePath(name); }

QString CorpusFolder() {
    const QString folder = QDir(QStringLiteral(TARNWICK_SOURCE_DIR)).filePath(QStringLiteral("../shared/corpus/pdf"));
    return QFileInfo(folder).isDir() ? QDir(folder).canonicalPath() : QString();
}

bool PrintServerAvailable() { return !qEnvironmentVariableIsEmpty("TARNWICK_TEST_CUPS_ROOT"); }

QString TestPrinterName() { return qEnvironmentVariable("TARNWICK_TEST_PRINTER", QStringLiteral("Office")); }

QString PrintServerRoot() { return qEnvironmentVariable("TARNWICK_TEST_CUPS_ROOT"); }
