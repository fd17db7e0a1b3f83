// A print system that holds only a few jobs at a time: the copies past its limit wait for room instead of
// failing, and every one prints. It forgets the first jobs to make room for the later ones, so it cannot
// confirm them: the document reads printed only for copies it confirmed.
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

bool RunScript(const QString& command, const QString& root, const QProcessEnvironment& environment) {
    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/print-server.sh"), command, root});
    return script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

// Jobs the virtual printer received: it keeps each job's document as a PDF file.
int ReceivedJobs(const QString& folder) {
    return int(QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
}

} // namespace

TEST(QueueLimit, CopiesPastTheLimitWaitForRoomAndAllPrint) {
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_TEST_MAX_JOBS"), QStringLiteral("4"));
    ASSERT_TRUE(RunScript(QStringLiteral("start"), root.path(), environment));
    QFile env(root.filePath(QStringLiteral("env")));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    for (const QByteArray& line : env.readAll().split('\n')) {
        if (line.startsWith("export CUPS_SERVER="))
            environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromUtf8(line.mid(19)));
    }

    QProcess print;
    print.setProcessEnvironment(environment);
    print.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                {QStringLiteral("-P"), QStringLiteral("Office"), QStringLiteral("-n"), QStringLiteral("10"),
                 QStringLiteral("--json"), FixturePath(QStringLiteral("two-pages.pdf"))});
    const bool ended = print.waitForFinished(240000);
    // The printer writes each job it received as a file.
    const QString receivedFolder = root.filePath(QStringLiteral("received"));
    WaitFor([&] { return ReceivedJobs(receivedFolder) >= 10; }, 30000);
    RunScript(QStringLiteral("stop"), root.path(), environment);
    ASSERT_TRUE(ended);
    const QString out = QString::fromUtf8(print.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("\"copies_accepted\":10"))) << out.toStdString();
    EXPECT_EQ(ReceivedJobs(receivedFolder), 10);
    if (out.contains(QStringLiteral("\"outcome\":\"printed\""))) {
        EXPECT_EQ(print.exitCode(), 0) << out.toStdString();
    } else {
        EXPECT_EQ(print.exitCode(), 4) << out.toStdString() << print.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("\"outcome\":\"unconfirmed\""))) << out.toStdString();
    }
}

#endif
