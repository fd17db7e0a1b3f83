#pragma once
// tarnwick-print --watch run as the service runs: its own state folder (so its own journal), the private
// print server, its lines read as they come.

#include "platform/print_system_client.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class WatchProcess {
public:
    WatchProcess(const QString& folder, const QString& stateFolder, const QStringList& options = {});
    ~WatchProcess();

    bool started() const { return m_started; }
    // Waits up to timeoutMs until the service has written `count` file lines in all.
    bool waitForLines(int count, int timeoutMs = 60000);
    QStringList lines() const { return m_lines; }
    QString errors();
    // Sends SIGTERM; the milliseconds until it ended, -1 when it did not within 10 s.
    qint64 terminate();
    void kill();
    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }

private:
    void read();
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QByteArray m_errors;
    bool m_started = false;
};

// Runs tarnwick-print with the state folder given; its standard output.
QByteArray RunReport(const QString& stateFolder, const QStringList& arguments, int* exitCode = nullptr);

// A one-page PDF whose bytes are unique to n, so no two share content.
QByteArray OnePage(int n);

// The jobs of a queue made since the moment (seconds since the epoch), as the print server knows them.
std::vector<JobIdentity> ServerJobsSince(const QString& queue, qint64 since);
// Documents the virtual printers have received so far (every printer behind the test server).
int ReceivedCount();
