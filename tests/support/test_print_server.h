#pragma once
// What a test process gets of the private print server, so that test processes run side by side: queues of
// its own on the shared server (a virtual printer of its own behind them), or a whole server of its own for
// tests that freeze, restart or limit the server. ctest asks for either through TARNWICK_TEST_PRINT_SERVER
// ("queues" or "own"); without a shared server (TARNWICK_TEST_CUPS_ROOT unset) nothing is made and the
// tests that need one skip.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class TestPrintServer {
public:
    // Makes what the environment asks for and points this process's environment at it. False (with why)
    // when that cannot be made.
    bool setUp(QString* error);
    ~TestPrintServer();

private:
    bool makeOwnQueues(QString* error);
    quint16 startPrinter(const QString& root, const QString& received, const QString& tag, QString* error);
    bool startOwnServer(QString* error);

    QString m_folder;                    // what this process made, removed at the end
    QStringList m_queues;                // queues made on the shared server
    std::unique_ptr<QProcess> m_printer; // the virtual printer behind them
    QString m_ownServerRoot;             // a server of this process's own
};
