#pragma once
// The window helper (tests/app/helper/window_helper.cpp) run as a real process: the program's own start-up,
// whose window reports its rows and statuses and takes a start command.

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <functional>

class WindowProcess {
public:
    // Starts the helper with `documents` and `environment` added to this process's own.
    WindowProcess(const QStringList& documents, const QProcessEnvironment& environment) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(WINDOW_HELPER), documents);
        m_process.waitForStarted();
    }
    ~WindowProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    // Waits for a line whose tab-separated fields satisfy `wanted`; the fields of that line, or none when
    // timeoutMs passed or the process ended first. Earlier lines are passed over.
    QStringList waitForLine(const std::function<bool(const QStringList&)>& wanted, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QStringList fields =
                    QString::fromUtf8(m_process.readLine()).chopped(1).split(QLatin1Char('\t'));
                if (wanted(fields))
                    return fields;
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || !m_process.waitForReadyRead(int(left)))
                return {};
        }
    }
    // The first line that starts with `kind`.
    QStringList waitFor(const QString& kind, int timeoutMs) {
        return waitForLine([&](const QStringList& fields) { return fields.value(0) == kind; }, timeoutMs);
    }
    void command(const QByteArray& line) {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(5000);
    }
    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// A runtime folder of the test's own (mode 0700, as the system makes it), so a Tarnwick the user runs
// never answers.
inline void MakeRuntimeFolder(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
