/*
 * Drives the print program as a child process with a state folder of its own and turns what it
 * writes into lines and error text that a case can check. The constructor starts the service with
 * a settle time of 0.3 s; from then on its output reaches the shared buffers only through read(),
 * which the waiting, error and ending calls run. The free functions look at a run from outside:
 * the program's report on a state folder, the print server's list of jobs, and the PDFs its
 * printers have left on disk.
 */
#include "watch_process.h"

#include "tests/support/test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

WatchProcess::WatchProcess(const QString& folder, const QString& stateFolder, const QStringList& options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder);
    // Its scratch files too go where the case can look at them, apart from other programs' in /tmp.
    const QString scratch = QDir(stateFolder).filePath(QStringLiteral("tmp"));
    QDir().mkpath(scratch);
    environment.insert(QStringLiteral("TMPDIR"), scratch);
    m_process.setProcessEnvironment(environment);
    m_process.start(
        QStringLiteral(TARNWICK_PRINT_PROGRAM),
        QStringList{QStringLiteral("--watch"), folder, QStringLiteral("--settle"), QStringLiteral("0.3")} +
            options);
    m_started = m_process.waitForStarted(10000);
}

WatchProcess::~WatchProcess() {
    // A case that fails early leaves the service running; killing it and waiting here ends it
    // before the fixture removes the folders it works in.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void WatchProcess::read() {
    m_pending += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
    qsizetype end;
    // Only whole lines move on: of "one\ntw" the "one" becomes a line and "tw" stays pending until
    // its newline comes. Cutting the bytes before decoding keeps a UTF-8 character that was split
    // between two reads intact.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

bool WatchProcess::waitForLines(int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Reading comes before both ways out, so lines already buffered when the process ends or
        // the time runs out still count.
        read();
        if (m_lines.size() >= count)
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
    }
}

QString WatchProcess::errors() {
    read();
    return QString::fromUtf8(m_errors);
}

qint64 WatchProcess::terminate() {
    QElapsedTimer clock;
    clock.start();
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        return -1;
    read();
    return clock.elapsed();
}

void WatchProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(10000);
    read();
}

QByteArray RunReport(const QString& stateFolder, const QStringList& arguments, int* exitCode) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                  QStringList{QStringLiteral("--report")} + arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

QByteArray OnePage(int n) {
    QFile file(FixturePath(QStringLiteral("landscape.pdf")));
    file.open(QIODevice::ReadOnly);
    // A comment after the end is ignored by readers and makes the content its own.
    return file.readAll() + "%" + QByteArray::number(n) + "\n";
}

std::vector<JobIdentity> ServerJobsSince(const QString& queue, qint64 since) {
    const PrintSystemClient client;
    ExchangeError error;
    return client.jobsCreatedSince(queue.toUtf8(), since, &error);
}

int ReceivedCount() {
    int count = 0;
    for (const QString& folder : {QStringLiteral("received"), QStringLiteral("received-duplex")})
        count += int(QDir(QDir(PrintServerRoot()).filePath(folder))
                         .entryList({QStringLiteral("*.pdf")}, QDir::Files)
                         .size());
    return count;
}
