// The journal: what it records comes back as written, whatever the file names hold; a write that fails
// for want of room leaves it as it was; a crash and a torn last write lose at most the last transaction.

#include "engine/watch/journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

JournalRecord arrival(const QString& name, const QByteArray& hash = "ab12") {
    JournalRecord record;
    record.folder = QStringLiteral("/watched");
    record.path = QStringLiteral("/watched/") + name;
    record.size = 1234;
    record.modifiedNs = 1'700'000'000'123'456'789;
    record.sha256 = hash;
    record.ticket = R"({"copies":2})";
    record.printer = QStringLiteral("Office");
    record.copies = 2;
    return record;
}

std::unique_ptr<Journal> openAt(const QString& path) {
    QString why;
    std::unique_ptr<Journal> journal = Journal::Open(path, &why);
    EXPECT_TRUE(journal) << why.toStdString();
    return journal;
}

TEST(Journal, KeepsEachFileItsJobsAndItsStateThroughReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/tarnwick/journal.sqlite"));
    // Names that would change an SQL statement built from them stay plain data.
    const QString hostile = QStringLiteral("x'); DROP TABLE files; --\"报告\".pdf");
    qint64 first = 0, second = 0;
    {
        std::unique_ptr<Journal> journal = openAt(path);
        first = journal->add(arrival(hostile, "aaaa"));
        second = journal->add(arrival(QStringLiteral("b.pdf"), "bbbb"));
        ASSERT_GT(first, 0);
        ASSERT_GT(second, first);
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, QTimeZone::utc());
        ASSERT_TRUE(journal->markSubmitting({first, second}, when));
        ASSERT_TRUE(
            journal->setHandedOver(first, "Office", 3, {{1, 17, "urn:uuid:one"}, {2, 18, "urn:uuid:two"}}));
        ASSERT_TRUE(journal->finish(first, JournalState::Printed, {}, QStringLiteral("/watched/已打印/x.pdf"),
                                    when.addSecs(5)));
    }
    std::unique_ptr<Journal> journal = openAt(path);
    const std::optional<JournalRecord> printed = journal->record(first);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->path, QStringLiteral("/watched/") + hostile);
    EXPECT_EQ(printed->state, JournalState::Printed);
    EXPECT_EQ(printed->modifiedNs, 1'700'000'000'123'456'789);
    EXPECT_EQ(printed->queue, "Office");
    EXPECT_EQ(printed->pages, 3);
    ASSERT_EQ(printed->jobs.size(), 2);
    EXPECT_EQ(printed->jobs[1].id, 18);
    EXPECT_EQ(printed->jobs[1].uuid, "urn:uuid:two");
    EXPECT_EQ(printed->submitted.toMSecsSinceEpoch(), 1'800'000'000'000);
    EXPECT_EQ(printed->ended.toMSecsSinceEpoch(), 1'800'000'005'000);

    const std::vector<JournalRecord> open = journal->unfinished(QStringLiteral("/watched"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].id, second);
    EXPECT_EQ(open[0].state, JournalState::Submitting);
    EXPECT_TRUE(journal->unfinished(QStringLiteral("/elsewhere")).empty());

    EXPECT_EQ(journal->printedWithContent(QStringLiteral("/watched"), "aaaa")->id, first);
    EXPECT_FALSE(journal->printedWithContent(QStringLiteral("/watched"), "bbbb"));
    EXPECT_EQ(journal->since({}).size(), 2u);
    EXPECT_TRUE(journal->since(QDateTime::currentDateTimeUtc().addSecs(60)).empty());
}

TEST(Journal, AWriteThatFindsNoRoomLeavesTheJournalAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    std::unique_ptr<Journal> journal = openAt(path);
    const qint64 kept = journal->add(arrival(QStringLiteral("kept.pdf")));
    ASSERT_GT(kept, 0);

    // The disk is full for this process: no file of it may grow past what it holds now.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(std::max(QFileInfo(path).size(), QFileInfo(path + "-wal").size()) + 4096);
    ::setrlimit(RLIMIT_FSIZE, &tight);
    JournalRecord huge = arrival(QStringLiteral("huge.pdf"));
    huge.ticket = QByteArray(2'000'000, 'x');
    const qint64 refused = journal->add(huge);
    const bool markRefused = !journal->finish(kept, JournalState::Failed, QString(1'000'000, u'y'), {}, {});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(markRefused);
    EXPECT_FALSE(journal->lastError().isEmpty());
    // Nothing of the failed writes is there, what was there still is, and the journal takes writes again.
    EXPECT_EQ(journal->since({}).size(), 1u);
    EXPECT_EQ(journal->record(kept)->state, JournalState::Queued);
    EXPECT_GT(journal->add(arrival(QStringLiteral("later.pdf"))), kept);
    journal.reset();
    EXPECT_EQ(openAt(path)->since({}).size(), 2u);
}

// Whether a forked child ended with status 0 within the bound; one still running then is killed.
bool childSucceeded(pid_t child, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0); // SIGKILL ends it at once
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A process that writes two records and dies without closing the journal, as a crash or SIGKILL leaves it.
void crashAfterTwoRecords(const QString& path) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QString why;
        std::unique_ptr<Journal> journal = Journal::Open(path, &why);
        JournalRecord second = arrival(QStringLiteral("second.pdf"));
        second.ticket = QByteArray(20'000, 't'); // several pages, so its last frame sits at the log's end
        const bool written =
            journal && journal->add(arrival(QStringLiteral("first.pdf"))) > 0 && journal->add(second) > 0;
        ::_exit(written ? 0 : 1);
    }
    ASSERT_TRUE(childSucceeded(child));
}

TEST(Journal, ACrashKeepsEveryCommittedRecordAndATornLastWriteLosesOnlyThatWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    crashAfterTwoRecords(path);
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0) << "the crash left no write-ahead log to recover from";
    EXPECT_EQ(openAt(path)->since({}).size(), 2u);

    QTemporaryDir torn;
    const QString tornPath = torn.filePath(QStringLiteral("journal.sqlite"));
    crashAfterTwoRecords(tornPath);
    // The last write reached the disk only in part: its final frame is cut in the middle.
    QFile wal(tornPath + "-wal");
    ASSERT_TRUE(wal.resize(wal.size() - 1500));
    std::unique_ptr<Journal> journal = openAt(tornPath);
    const std::vector<JournalRecord> records = journal->since({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].path.endsWith(QStringLiteral("first.pdf")));
    EXPECT_GT(journal->add(arrival(QStringLiteral("third.pdf"))), 0);
}

// Programs that open a new journal at the same moment (the service starting while a report is asked for)
// each get it: none fails because another holds it for a moment.
TEST(Journal, OpensWhileOtherProgramsOpenItTooAsItIsMade) {
    QTemporaryDir dir;
    for (int round = 0; round < 50; ++round) {
        const QString path = dir.filePath(QStringLiteral("journal-%1.sqlite").arg(round));
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                QString why;
                ::_exit(Journal::Open(path, &why) ? 0 : 1);
            }
            children.push_back(child);
        }
        int failed = 0;
        for (const pid_t child : children) {
            failed += childSucceeded(child) ? 0 : 1;
        }
        ASSERT_EQ(failed, 0) << "round " << round;
    }
}

TEST(Journal, LivesInTheUsersStateFolder) {
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(Journal::DefaultPath(), QStringLiteral("/somewhere/state/tarnwick/journal.sqlite"));
    qputenv("XDG_STATE_HOME", "relative/is/ignored");
    EXPECT_EQ(Journal::DefaultPath(),
              QDir::homePath() + QStringLiteral("/.local/state/tarnwick/journal.sqlite"));
    qunsetenv("XDG_STATE_HOME");
}

} // namespace
