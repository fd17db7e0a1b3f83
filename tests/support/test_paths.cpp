/*
 * Tells tests where their files lie and which print server and queues to use, from compile-time
 * folders and environment variables. The variables are read anew on each call, but
 * PrintServerAvailable probes the server only once per process.
 */
#include "test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <gtest/gtest.h>

QString FixturePath(const QString& name) {
    return QDir(QStringLiteral(TARNWICK_FIXTURES)).filePath(name);
}

QString CorpusFolder() {
    const QString folder =
        QDir(QStringLiteral(TARNWICK_SOURCE_DIR)).filePath(QStringLiteral("../shared/corpus/pdf"));
    return QFileInfo(folder).isDir() ? QDir(folder).canonicalPath() : QString();
}

namespace {

// The server CUPS_SERVER names accepts connections.
bool printServerReachable() {
    const QString server = qEnvironmentVariable("CUPS_SERVER");
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QTcpSocket socket;
    socket.connectToHost(server.left(colon), quint16(server.mid(colon + 1).toUInt()));
    return socket.waitForConnected(5000);
}

} // namespace

// A developer running one test program alone may have no server: those tests skip. When the test command
// started one (TARNWICK_TEST_SERVER_EXPECTED), a server that cannot be reached fails the test instead.
bool PrintServerAvailable() {
    // Kept for the whole run, so an unresponsive server costs its 5 s wait once. The failure below
    // is still added on every call, so each test that asks fails.
    static const bool available =
        !qEnvironmentVariableIsEmpty("TARNWICK_TEST_CUPS_ROOT") && printServerReachable();
    if (!available && !qEnvironmentVariableIsEmpty("TARNWICK_TEST_SERVER_EXPECTED"))
        ADD_FAILURE() << "the test command started a print server, and it cannot be reached at "
                      << qPrintable(qEnvironmentVariable("CUPS_SERVER"));
    return available;
}

QString TestPrinterName() {
    // The default applies only when the variable is unset; one set to an empty string gives an
    // empty name.
    return qEnvironmentVariable("TARNWICK_TEST_PRINTER", QStringLiteral("Office"));
}

QString StalledPrinterName() {
    return qEnvironmentVariable("TARNWICK_TEST_STALLED_PRINTER", QStringLiteral("Stalled"));
}

QString UnpluggedPrinterName() {
    return qEnvironmentVariable("TARNWICK_TEST_UNPLUGGED_PRINTER", QStringLiteral("Unplugged"));
}

QString ReceivedFolder() {
    return qEnvironmentVariable("TARNWICK_TEST_RECEIVED",
                                QDir(PrintServerRoot()).filePath(QStringLiteral("received")));
}

QString PrintServerRoot() {
    return qEnvironmentVariable("TARNWICK_TEST_CUPS_ROOT");
}
