/*
 * Starts the built program twice with the same private runtime folder and checks that the second
 * process exits normally with code 0 while the first keeps running. The first start counts as
 * ready when a socket appears in that folder, so the second must not be launched before then.
 */
#include "tests/support/test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QString ProgramPath() {
    return QDir(QStringLiteral(TARNWICK_BINARY_DIR)).filePath(QStringLiteral("app/tarnwick"));
}

// The program started with a runtime folder of the test's own, so a Tarnwick the user runs never answers.
void StartProgram(QProcess& process, const QString& runtimeFolder) {
    // The child gets this environment in place of its inherited one, so it is built from the
    // system's and only two entries are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProgram(ProgramPath());
    process.start();
}

// Tests the condition before the deadline, so one that already holds succeeds even with a timeout
// of 0. No events are processed between polls; a condition that needs the event loop would time
// out.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(ProgramStart, SecondStartEndsWithoutWindowWhileFirstRuns) {
    if (!QFileInfo(ProgramPath()).isExecutable())
        GTEST_SKIP() << "program not built";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess first;
    StartProgram(first, runtime.path());
    ASSERT_TRUE(first.waitForStarted());
    // The first start listens once its window is up.
    ASSERT_TRUE(WaitFor([&] { return !QDir(runtime.path()).entryList({"*.socket"}, QDir::System).isEmpty(); },
                        15000));

    QProcess second;
    StartProgram(second, runtime.path());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}
