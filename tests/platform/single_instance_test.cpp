#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each test uses a name of its own, so a running Tarnwick or another test never answers.
QString UniqueName() {
    static int counter = 0;
    return QStringLiteral("TarnwickTest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

class Helper {
public:
    Helper(const QString& name, const char* mode, const QString& timeoutMs = {}) {
        m_process.setProgram(QStringLiteral(SINGLE_INSTANCE_HELPER));
        m_process.setArguments(QStringList{name, QString::fromLatin1(mode)} +
                               (timeoutMs.isEmpty() ? QStringList() : QStringList{timeoutMs}));
        m_process.start();
    }
    ~Helper() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Waits for one line of the helper's output.
    QByteArray line(int timeoutMs = 10000) {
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
        return m_process.readAllStandardOutput().trimmed();
    }
    void crash() {
        m_process.kill();
        m_process.waitForFinished();
    }
    void signal(int signalNumber) { ::kill(pid_t(m_process.processId()), signalNumber); }

private:
    QProcess m_process;
};

} // namespace

TEST(SingleInstance, SecondStartBringsTheWindowForward) {
    const QString name = UniqueName();
    Helper first(name, "window");
    ASSERT_EQ(first.line(), "primary");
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
    const SingleInstance paths(name);
    {
        Helper first(name, "nowindow");
        ASSERT_EQ(first.line(), "primary");
        first.crash();
    }
    // The crashed process could clean up neither its lock nor its socket.
    EXPECT_TRUE(QFileInfo::exists(paths.lockFilePath()));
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
    EXPECT_TRUE(first.tryBecomePrimary());
    EXPECT_TRUE(second.tryBecomePrimary());
    EXPECT_EQ(second.activateRunningInstance({}, 0), Handover::Unreachable);
}

namespace {

struct Unreachable {
    const char* name;
    bool freeze;            // the first instance is stopped with SIGSTOP
    bool folderAtTheSocket; // a folder sits where the first instance would listen
};

class UnreachableFirstInstance : public testing::TestWithParam<Unreachable> {};

} // namespace

// A first instance that cannot answer is told apart from one that did, within the hand-over's bound: the
// program then opens a window of its own instead of ending with the documents.
TEST_P(UnreachableFirstInstance, FirstInstanceThatCannotAnswerIsUnreachableWithinTheBound) {
    const QString timeout = QString::number(SingleInstance::kHandoverTimeoutMs);
    const Unreachable& c = GetParam();
    const QString name = UniqueName();
    const SingleInstance paths(name);
    if (c.folderAtTheSocket) {
        ASSERT_TRUE(QDir().mkpath(paths.serverPath()));
    }
    Helper first(name, "window");
    ASSERT_EQ(first.line(), "primary");
    if (c.freeze)
        first.signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    Helper second(name, "start", timeout);
    EXPECT_EQ(second.finish(), "unreachable");
    EXPECT_LT(clock.elapsed(), SingleInstance::kHandoverTimeoutMs + 3000);
    if (c.freeze)
        first.signal(SIGCONT);
    if (c.folderAtTheSocket)
        QDir(paths.serverPath()).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(SingleInstance, UnreachableFirstInstance,
                         testing::Values(Unreachable{"Frozen", true, false},
                                         Unreachable{"FolderAtTheSocketsPath", false, true}),
                         [](const testing::TestParamInfo<Unreachable>& row) {
                             return std::string(row.param.name);
                         });

// An instance on its way out gives up lock and socket first: the next start becomes the one instance.
TEST(SingleInstance, ReleasedInstanceLetsTheNextStartBeFirst) {
    const QString name = UniqueName();
    const SingleInstance paths(name);
    Helper first(name, "release");
    ASSERT_EQ(first.line(), "primary");
    ASSERT_EQ(first.line(), "released");
    EXPECT_FALSE(QFileInfo::exists(paths.lockFilePath()));
    EXPECT_FALSE(QFileInfo::exists(paths.serverPath()));
    Helper next(name, "start");
    EXPECT_EQ(next.finish(), "primary");
}
