// Print servers of the tests' own. Servers that forget: one that keeps no job history, and one killed and
// started again while our jobs wait; a document reads printed only for jobs the virtual printer received,
// the rest are unconfirmed, with an exit status of their own. A queue that wants a login.
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

// A print server of the test's own, started with the settings given and stopped at the end.
class PrivateServer {
public:
    explicit PrivateServer(const QStringList& settings = {}) {
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const QString& setting : settings)
            m_environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        m_started = script({QStringLiteral("start")});
        QFile env(m_root.filePath(QStringLiteral("env")));
        if (m_started && env.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : env.readAll().split('\n')) {
                if (line.startsWith("export CUPS_SERVER="))
                    m_environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromUtf8(line.mid(19)));
            }
        }
    }
    ~PrivateServer() { script({QStringLiteral("stop")}); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool started() const { return m_started; }
    // Submits jobs to a queue as another user.
    bool fill(const QString& queue, int count) {
        return script({QStringLiteral("fill"), queue, QString::number(count)});
    }
    // Killed and started again; `clean` lets it write everything down first.
    bool restart(bool clean = false) {
        return script(clean ? QStringList{QStringLiteral("restart"), QStringLiteral("clean")}
                            : QStringList{QStringLiteral("restart")});
    }
    // Cancels every job of a queue, as the other user who submitted them.
    bool cancelAll(const QString& queue) const {
        QProcess cancel;
        cancel.setProcessEnvironment(m_environment);
        cancel.start(QStringLiteral("cancel"),
                     {QStringLiteral("-U"), QStringLiteral("someone-else"), QStringLiteral("-a"), queue});
        return cancel.waitForFinished(10000) && cancel.exitStatus() == QProcess::NormalExit &&
               cancel.exitCode() == 0;
    }
    const QProcessEnvironment& environment() const { return m_environment; }

    // Requests to a queue that carried a job's document (Print-Job, Send-Document), taken or refused, as
    // the scheduler's access log lists them.
    int uploads(const QString& queue) const {
        QFile log(m_root.filePath(QStringLiteral("log/access_log")));
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        int count = 0;
        const QByteArray request = "\"POST /printers/" + queue.toUtf8() + ' ';
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.contains(request) && (line.contains(" Print-Job ") || line.contains(" Send-Document ")))
                ++count;
        }
        return count;
    }

    // Jobs the virtual printer received: it keeps each job's document as a PDF file.
    int received() const {
        return int(QDir(m_root.filePath(QStringLiteral("received")))
                       .entryList({QStringLiteral("*.pdf")}, QDir::Files)
                       .size());
    }
    // Jobs the scheduler lists as not completed on a queue.
    int activeJobs(const QString& queue) const {
        QProcess lpstat;
        lpstat.setProcessEnvironment(m_environment);
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
        if (!lpstat.waitForFinished(10000))
            return -1;
        return int(lpstat.readAllStandardOutput().count('\n'));
    }

private:
    bool script(QStringList arguments) {
        arguments.insert(1, m_root.path());
        QProcess run;
        run.setProcessEnvironment(m_environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("bash"),
                  QStringList{QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/print-server.sh")} + arguments);
        const bool done =
            run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
        if (!done)
            ADD_FAILURE() << "print-server.sh " << arguments.join(u' ').toStdString() << " failed:\n"
                          << run.readAll().toStdString();
        return done;
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    bool m_started = false;
};

struct Finished {
    int exitCode = -1;
    std::vector<QJsonObject> documents;
    QString out;
};

Finished Collect(QProcess& print, int timeoutMs) {
    Finished finished;
    if (!print.waitForFinished(timeoutMs) || print.exitStatus() != QProcess::NormalExit) {
        print.kill();
        print.waitForFinished(5000);
        finished.out = QString::fromUtf8(print.readAllStandardOutput() + print.readAllStandardError());
        return finished;
    }
    finished.exitCode = print.exitCode();
    finished.out = QString::fromUtf8(print.readAllStandardOutput());
    for (const QString& line : finished.out.split(u'\n', Qt::SkipEmptyParts))
        finished.documents.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return finished;
}

// No copy counts as printed that the printer did not receive, and the exit status follows the outcomes.
void ExpectNothingClaimedUnreceived(const Finished& finished, int received) {
    int claimed = 0;
    bool anyUnconfirmed = false;
    bool anyFailed = false;
    for (const QJsonObject& document : finished.documents) {
        const QString outcome = document[QStringLiteral("outcome")].toString();
        // A job seen aborted before the server forgot it fails its document.
        EXPECT_TRUE(outcome == QStringLiteral("printed") || outcome == QStringLiteral("unconfirmed") ||
                    (outcome == QStringLiteral("failed") &&
                     document[QStringLiteral("reason_kind")].toString() == QStringLiteral("job_aborted")))
            << finished.out.toStdString();
        anyFailed = anyFailed || outcome == QStringLiteral("failed");
        claimed += document[QStringLiteral("copies_printed")].toInt();
        anyUnconfirmed = anyUnconfirmed || outcome == QStringLiteral("unconfirmed");
        EXPECT_EQ(document[QStringLiteral("copies_printed")].toInt() +
                      document[QStringLiteral("copies_unconfirmed")].toInt() +
                      document[QStringLiteral("copies_failed")].toInt(),
                  document[QStringLiteral("copies_accepted")].toInt())
            << finished.out.toStdString();
    }
    EXPECT_LE(claimed, received) << finished.out.toStdString();
    EXPECT_EQ(finished.exitCode, anyFailed ? 1 : anyUnconfirmed ? 4 : 0) << finished.out.toStdString();
}

} // namespace

// Without job history the server forgets each job as it ends, printed or not: its documents cannot be
// confirmed, and none reads printed for a copy the printer did not get, on a printer that prints and on one
// that fails every job.
TEST(ForgetfulServer, WithoutJobHistoryNothingReadsPrintedUnlessReceived) {
    PrivateServer server({QStringLiteral("TARNWICK_TEST_JOB_HISTORY=No")});
    ASSERT_TRUE(server.started());
    for (const QString& queue : {QStringLiteral("Office"), QStringLiteral("Wrecked")}) {
        SCOPED_TRACE(queue.toStdString());
        const int before = server.received();
        QProcess print;
        print.setProcessEnvironment(server.environment());
        print.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                    {QStringLiteral("-P"), queue, QStringLiteral("-n"), QStringLiteral("2"),
                     QStringLiteral("--json"), FixturePath(QStringLiteral("two-pages.pdf")),
                     FixturePath(QStringLiteral("two-pages.xps"))});
        const Finished finished = Collect(print, 180000);
        ASSERT_EQ(finished.documents.size(), 2u) << finished.out.toStdString();
        if (queue == QStringLiteral("Office"))
            WaitFor([&] { return server.received() >= before + 4; }, 30000);
        ExpectNothingClaimedUnreceived(finished, server.received() - before);
    }
}

// A scheduler killed while our jobs wait, and started again, no longer knows them: they read unconfirmed.
TEST(ForgetfulServer, RestartedSchedulerLeavesTheWaitingJobsUnconfirmed) {
    PrivateServer server;
    ASSERT_TRUE(server.started());
    // The queues are written down; the jobs to come will not be.
    ASSERT_TRUE(server.restart(true));
    QProcess print;
    print.setProcessEnvironment(server.environment());
    // Unplugged's printer never answers: the jobs wait until the scheduler goes.
    print.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                {QStringLiteral("-P"), QStringLiteral("Unplugged"), QStringLiteral("-n"), QStringLiteral("2"),
                 QStringLiteral("--json"), QStringLiteral("--wait-timeout"), QStringLiteral("120"),
                 FixturePath(QStringLiteral("two-pages.pdf")), FixturePath(QStringLiteral("two-pages.xps"))});
    ASSERT_TRUE(WaitFor([&] { return server.activeJobs(QStringLiteral("Unplugged")) == 4; }, 120000));
    ASSERT_TRUE(server.restart());
    const Finished finished = Collect(print, 60000);
    ASSERT_EQ(finished.documents.size(), 2u) << finished.out.toStdString();
    for (const QJsonObject& document : finished.documents) {
        EXPECT_EQ(document[QStringLiteral("outcome")].toString(), QStringLiteral("unconfirmed"));
        EXPECT_EQ(document[QStringLiteral("copies_unconfirmed")].toInt(), 2);
        EXPECT_EQ(document[QStringLiteral("reason_kind")].toString(), QStringLiteral("unconfirmed"));
    }
    EXPECT_EQ(finished.exitCode, 4) << finished.out.toStdString();
    EXPECT_EQ(server.received(), 0);
}

// A queue that wants a login fails its documents at once, even on a terminal where libcups would ask for a
// password and wait for it.
TEST(LockedQueue, FailsAtOnceWithoutAskingForAPassword) {
    PrivateServer server;
    ASSERT_TRUE(server.started());
    QProcess print;
    print.setProcessEnvironment(server.environment());
    // script gives the program a terminal of its own for standard input, output and error.
    print.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                           QStringLiteral("'%1' -P Locked '%2'")
                                               .arg(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                                                    FixturePath(QStringLiteral("two-pages.pdf"))),
                                           QStringLiteral("/dev/null")});
    print.closeWriteChannel();
    ASSERT_TRUE(print.waitForFinished(20000));
    const QString out = QString::fromUtf8(print.readAllStandardOutput());
    EXPECT_EQ(print.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("失败：打印机拒绝了第 1 份（共 1 份）：打印机需要登录")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("assword"))) << out.toStdString();
}

// A print system whose job limit other users' jobs fill until they are cancelled: the copies wait for room,
// the terminal says so, and once the first refusal showed the print system full, a document goes only to a
// job the print system has made: no whole upload refused again and again while it waits.
TEST(FullServer, WaitsForRoomSayingSoWithoutUploadingEachTry) {
    PrivateServer server({QStringLiteral("TARNWICK_TEST_MAX_JOBS=2")});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.fill(QStringLiteral("Unplugged"), 2));
    QProcess print;
    print.setProcessEnvironment(server.environment());
    // script gives the program a terminal, where the progress line is written.
    print.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                           QStringLiteral("'%1' -P Office -n 2 '%2'")
                                               .arg(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                                                    FixturePath(QStringLiteral("two-pages.pdf"))),
                                           QStringLiteral("/dev/null")});
    print.closeWriteChannel();
    QByteArray out;
    const bool noticed = WaitFor(
        [&] {
            print.waitForReadyRead(100);
            out += print.readAllStandardOutput();
            return out.contains("打印系统已满，等待中…");
        },
        30000);
    // Long enough for several tries at the growing pauses between them.
    QThread::msleep(4000);
    EXPECT_TRUE(server.cancelAll(QStringLiteral("Unplugged")));
    const bool ended = print.waitForFinished(60000);
    out += print.readAllStandardOutput();
    ASSERT_TRUE(ended) << out.toStdString();
    EXPECT_TRUE(noticed) << out.toStdString();
    EXPECT_TRUE(out.contains("\t完成") || out.contains("\t未确认")) << out.toStdString();
    // The first copy's refused upload and one upload per copy taken.
    EXPECT_EQ(server.uploads(QStringLiteral("Office")), 3) << out.toStdString();
    WaitFor([&] { return server.received() >= 2; }, 30000);
    EXPECT_EQ(server.received(), 2);
}

// A print system whose job limit other users' jobs fill: a copy waits for room no longer than --wait-timeout,
// then fails saying why.
TEST(FullServer, WaitForRoomEndsAtTheWaitTimeout) {
    PrivateServer server({QStringLiteral("TARNWICK_TEST_MAX_JOBS=2")});
    ASSERT_TRUE(server.started());
    // Unplugged's jobs never end: the limit stays full.
    ASSERT_TRUE(server.fill(QStringLiteral("Unplugged"), 2));
    QProcess print;
    print.setProcessEnvironment(server.environment());
    QElapsedTimer clock;
    clock.start();
    print.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                {QStringLiteral("-P"), QStringLiteral("Office"), QStringLiteral("--json"),
                 QStringLiteral("--wait-timeout"), QStringLiteral("3"),
                 FixturePath(QStringLiteral("two-pages.pdf"))});
    const Finished finished = Collect(print, 60000);
    EXPECT_LT(clock.elapsed(), 20000);
    ASSERT_EQ(finished.documents.size(), 1u) << finished.out.toStdString();
    EXPECT_EQ(finished.documents[0][QStringLiteral("reason_kind")].toString(),
              QStringLiteral("printer_refused"))
        << finished.out.toStdString();
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(server.received(), 0);
}

#endif
