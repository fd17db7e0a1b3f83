/*
 * Checks across real processes that a start finding another instance of its name running hands
 * over to it. Helper runs the helper program with a name and a mode, and the tests compare the
 * words it prints. Reading "primary" from the first helper before starting the second fixes which
 * of them got there first. Some tests also build a SingleInstance in their own process, to learn a
 * name's lock and socket paths or to call it directly.
 */
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Each test uses a name of its own, so a running Tarnwick or another test never answers.
QString UniqueName() {
    static int counter = 0;
    // The process id separates test runs going on at the same time, the counter the calls within
    // one run: process 4321 gets TarnwickTest-4321-1, then TarnwickTest-4321-2.
    return QStringLiteral("TarnwickTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

class Helper {
public:
    Helper(const QString& name, const char* mode) {
        m_process.setProgram(QStringLiteral(SINGLE_INSTANCE_HELPER));
        m_process.setArguments({name, QString::fromLatin1(mode)});
        m_process.start();
    }
    // A failed ASSERT leaves the test early, so a helper still running is ended here and cannot
    // outlive its test.
    ~Helper() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits for one line of the helper's output.
    QByteArray line(int timeoutMs = 10000) {
        // A line may arrive in pieces, so this loops until a whole one is buffered; the timeout
        // starts anew for each piece. A timeout or an ended process gives an empty array, which
        // fails the caller's comparison.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(timeoutMs))
                return {};
        return m_process.readLine().trimmed();
    }
    // Runs a start to its end and gives everything it said.
    QByteArray finish(int timeoutMs = 30000) {
        EXPECT_TRUE(m_process.waitForFinished(timeoutMs));
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        // Lines already taken by line() are not given again.
        return m_process.readAllStandardOutput().trimmed();
    }
    void crash() {
        // On Unix this is SIGKILL, which the process cannot catch, so none of its cleanup runs.
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

TEST(SingleInstance, SecondStartBringsTheWindowForward) {
    const QString name = UniqueName();
    Helper first(name, "window");
    ASSERT_EQ(first.line(), "primary");
    // The second round shows that the first instance still answers after one handover.
    for (int i = 0; i < 2; ++i) {
        Helper second(name, "start");
        EXPECT_EQ(second.finish(), "activated");
        EXPECT_EQ(first.line(), "activated");
    }
}

TEST(SingleInstance, SecondStartRestoresAMinimisedWindow) {
    const QString name = UniqueName();
    Helper first(name, "minimised");
    ASSERT_EQ(first.line(), "primary");
    Helper second(name, "start");
    EXPECT_EQ(second.finish(), "activated");
    EXPECT_EQ(first.line(), "activated restored");
}

TEST(SingleInstance, SecondStartBeforeTheWindowEndsSilently) {
    const QString name = UniqueName();
    Helper first(name, "nowindow");
    ASSERT_EQ(first.line(), "primary");
    Helper second(name, "start");
    EXPECT_EQ(second.finish(), "silent");
}

TEST(SingleInstance, CrashedInstanceDoesNotBlockTheNextStart) {
    const QString name = UniqueName();
    // Asked only for its paths; it never tries to become primary itself.
    const SingleInstance paths(name);
    {
        Helper first(name, "nowindow");
        ASSERT_EQ(first.line(), "primary");
        first.crash();
    }
    // The crashed process could clean up neither its lock nor its socket.
    EXPECT_TRUE(QFileInfo::exists(paths.lockFilePath()));
    // Without both leftovers the next start would prove nothing about recovering from a crash.
    EXPECT_TRUE(QFileInfo::exists(paths.serverPath()));

    Helper next(name, "window");
    ASSERT_EQ(next.line(), "primary");
    Helper later(name, "start");
    EXPECT_EQ(later.finish(), "activated");
}

TEST(SingleInstance, NamesBelongToOneUser) {
    const SingleInstance instance;
    const QString uid = QString::number(getuid());
    for (const QString& path : {instance.lockFilePath(), instance.serverPath()}) {
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QStringLiteral("Tarnwick"))) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).fileName().contains(uid)) << path.toStdString();
    }
}

TEST(SingleInstance, EndedInstanceLeavesNothingBehind) {
    const QString name = UniqueName();
    {
        Helper first(name, "start");
        EXPECT_EQ(first.finish(), "primary");
    }
    const SingleInstance paths(name);
    EXPECT_FALSE(QFileInfo::exists(paths.lockFilePath()));
    EXPECT_FALSE(QFileInfo::exists(paths.serverPath()));
    Helper again(name, "start");
    EXPECT_EQ(again.finish(), "primary");
}

TEST(SingleInstance, LockThatCannotBeWrittenDoesNotStopTheStart) {
    // A name inside a folder that does not exist: neither the lock nor a socket can be made.
    const QString name = UniqueName() + QStringLiteral("-missing/Tarnwick");
    SingleInstance first(name);
    SingleInstance second(name);
    // Both succeed under one name, since a lock that cannot be made counts as no other instance.
    EXPECT_TRUE(first.tryBecomePrimary());
    EXPECT_TRUE(second.tryBecomePrimary());
    EXPECT_FALSE(second.activateRunningInstance(0));
}
