// The watched folder end to end: tarnwick-print --watch against the private print server, each file's
// journal record against the jobs the print server made of it and what its virtual printers received.

#include "engine/watch/journal.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "watch_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

// Runs a CUPS command against the server named in CUPS_SERVER, so the queues of the machine's own
// print system stay untouched. The exit status is checked before the exit code because a crashed
// process has no meaningful code; a tool still running after 20 s counts as failed.
bool serverTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, QStringList{QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER")} + arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Replaces whatever the path held; a write that took only part of the bytes counts as a failure.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class WatchedFolder : public ::testing::Test {
protected:
    // The skip returns from SetUp and keeps the test body from running, so the paths below are set
    // whenever a case starts. The state folder is not made here: the service's launcher creates it
    // along with the scratch folder inside.
    void SetUp() override {
        if (!PrintServerAvailable())
            GTEST_SKIP() << "no private print server";
        folder = root.filePath(QStringLiteral("in"));
        state = root.filePath(QStringLiteral("state"));
        elsewhere = root.filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(folder);
        QDir().mkpath(elsewhere);
        // The clock is read in whole seconds. Going back one second takes in a job made within the
        // very second the case begins, whether the server comparison includes its bound or not.
        since = QDateTime::currentSecsSinceEpoch() - 1;
    }

    QString in(const QString& name) const { return folder + u'/' + name; }
    // The filter leaves out the reason texts filed beside failed documents, such as
    // damaged.pdf.txt. Sorting by name makes the result independent of the order of printing, so
    // it can be compared with one fixed string; a folder that does not exist yet gives an empty
    // list.
    QStringList filed(const QString& sub) const {
        return QDir(folder + u'/' + sub).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    std::string filedNames(const QString& sub) const { return filed(sub).join(u' ').toStdString(); }
    // Each call starts a new report process on the same state folder, also while the service is
    // running. Output that is not valid JSON parses to an empty array, so it shows up as a wrong
    // record count in the caller.
    QJsonArray report(const QStringList& arguments = {}) const {
        return QJsonDocument::fromJson(
                   RunReport(state,
                             QStringList{QStringLiteral("--format"), QStringLiteral("json")} + arguments))
            .array();
    }
    // Jobs the print server made of each document name since the test began, withdrawn ones left out.
    std::map<QByteArray, int> jobsByDocument(const QString& queue) const {
        // A document without jobs has no entry here, which is why callers ask count() before at(),
        // as at() throws on a missing key. A document sent twice gives 2.
        std::map<QByteArray, int> count;
        for (const JobIdentity& job : ServerJobsSince(queue, since)) {
            if (job.state != JobStatus::State::Canceled)
                ++count[job.documentName];
        }
        return count;
    }

    QTemporaryDir root;
    QString folder, state, elsewhere;
    qint64 since = 0;
};

TEST_F(WatchedFolder, FilesPrintOnceInArrivalOrderWhateverWayTheyArriveAndAreFiledByOutcome) {
    // The folders the virtual printers write to are shared by all cases, so only the difference
    // from this starting count belongs to this one.
    const int receivedBefore = ReceivedCount();
    WatchProcess service(folder, state, {QStringLiteral("-P"), TestPrinterName()});
    ASSERT_TRUE(service.started());
    // started() tells that the process runs, not that it already watches the folder; the pause
    // gives it time to get there before the first file arrives.
    QThread::msleep(300);
    // Three in a row: they print in that order.
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        ASSERT_TRUE(write(in(QString::fromLatin1(name)), OnePage(name[0])));
    // Moved in from elsewhere on the same file system.
    ASSERT_TRUE(write(elsewhere + QStringLiteral("/moved.pdf"), OnePage(10)));
    // A rename brings the finished file in at one stroke: nothing is written to it or closed
    // inside the watched folder, so the service cannot rely on seeing a write.
    ASSERT_TRUE(QFile::rename(elsewhere + QStringLiteral("/moved.pdf"), in(QStringLiteral("moved.pdf"))));
    // Written under a name that is no document, then given its name; and renamed before its turn.
    ASSERT_TRUE(write(in(QStringLiteral("draft.part")), OnePage(11)));
    ASSERT_TRUE(QFile::rename(in(QStringLiteral("draft.part")), in(QStringLiteral("renamed.pdf"))));
    ASSERT_TRUE(write(in(QStringLiteral("before.pdf")), OnePage(12)));
    // The file has to print under its last name: after.pdf is expected among the printed files,
    // and before.pdf must have no job at all.
    ASSERT_TRUE(QFile::rename(in(QStringLiteral("before.pdf")), in(QStringLiteral("after.pdf"))));
    // Deleted before its turn: nothing of it prints.
    ASSERT_TRUE(write(in(QStringLiteral("deleted.pdf")), OnePage(13)));
    ASSERT_TRUE(QFile::remove(in(QStringLiteral("deleted.pdf"))));
    // Damaged beyond reading.
    ASSERT_TRUE(write(in(QStringLiteral("damaged.pdf")), QByteArray("%PDF-1.4\nnot a document at all\n")));
    // Written in pieces, slower than the settle time, by a writer that keeps it open and by one that
    // closes it between pieces.
    const QByteArray slow = OnePage(14);
    {
        QFile file(in(QStringLiteral("slow.pdf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Rounding the step up covers the file in four pieces: 1000 bytes give a step of 251 and
        // starts at 0, 251, 502 and 753. Each flush pushes its piece out of QFile's buffer so the
        // file really grows on disk, and the 600 ms pause is twice the 0.3 s settle time, so an
        // unchanged size alone does not mean the file is complete.
        for (qsizetype at = 0; at < slow.size(); at += slow.size() / 4 + 1) {
            file.write(slow.mid(at, slow.size() / 4 + 1));
            file.flush();
            QThread::msleep(600);
        }
    }
    const QByteArray pieces = OnePage(15);
    for (qsizetype at = 0; at < pieces.size(); at += pieces.size() / 4 + 1) {
        QFile file(in(QStringLiteral("pieces.pdf")));
        // Append creates the file on the first round and keeps the earlier pieces on the later
        // ones, where plain WriteOnly would empty it. Every piece ends in a close, so a close
        // alone does not mean the file is complete either; the next piece follows after 100 ms,
        // within the settle time.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(pieces.mid(at, pieces.size() / 4 + 1));
        file.close();
        QThread::msleep(100);
    }

    // Eight files that print and one damaged file make nine lines; deleted.pdf is gone before its
    // turn and gets none.
    ASSERT_TRUE(service.waitForLines(9))
        << service.lines().join(u'\n').toStdString() << service.errors().toStdString();
    QThread::msleep(1500); // nothing more comes
    EXPECT_EQ(service.lines().size(), 9) << service.lines().join(u'\n').toStdString();

    EXPECT_EQ(filedNames(QStringLiteral("已打印")),
              "a.pdf after.pdf b.pdf c.pdf moved.pdf pieces.pdf renamed.pdf slow.pdf");
    EXPECT_EQ(filedNames(QStringLiteral("失败")), "damaged.pdf");
    QFile reason(folder + QStringLiteral("/失败/damaged.pdf.txt"));
    ASSERT_TRUE(reason.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(reason.readAll()).contains(QStringLiteral("无法打开文档")));
    // The files were taken whole.
    QFile printedSlow(folder + QStringLiteral("/已打印/slow.pdf"));
    ASSERT_TRUE(printedSlow.open(QIODevice::ReadOnly));
    EXPECT_EQ(printedSlow.readAll(), slow);
    QFile printedPieces(folder + QStringLiteral("/已打印/pieces.pdf"));
    ASSERT_TRUE(printedPieces.open(QIODevice::ReadOnly));
    EXPECT_EQ(printedPieces.readAll(), pieces);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());

    // One job each, and the printer received every one.
    const std::map<QByteArray, int> jobs = jobsByDocument(TestPrinterName());
    for (const char* name :
         {"a.pdf", "b.pdf", "c.pdf", "moved.pdf", "renamed.pdf", "after.pdf", "slow.pdf", "pieces.pdf"})
        EXPECT_EQ(jobs.count(name) ? jobs.at(name) : 0, 1) << name;
    EXPECT_EQ(jobs.count("deleted.pdf") + jobs.count("before.pdf") + jobs.count("damaged.pdf"), 0u);
    // The printers' output can trail the moment the service calls a job done, so this waits.
    // Eight, not nine: the damaged file never reaches a printer.
    EXPECT_TRUE(WaitFor([&] { return ReceivedCount() - receivedBefore == 8; }, 60000))
        << ReceivedCount() - receivedBefore;

    // In arrival order: journal records and job ids alike.
    const QJsonArray records = report();
    ASSERT_EQ(records.size(), 9);
    QStringList order;
    // Job ids are positive and grow as the server hands them out, so starting from 0 lets the
    // first one pass. The damaged file has a record too, but its outcome is not "printed" and it
    // is left out of this comparison.
    int lastJob = 0;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        order << record[QStringLiteral("file")].toString().section(u'/', -1);
        if (record[QStringLiteral("outcome")].toString() == QLatin1String("printed")) {
            const int job = record[QStringLiteral("job_ids")].toArray().first().toInt();
            EXPECT_GT(job, lastJob) << order.last().toStdString();
            lastJob = job;
        }
    }
    // Only the first three places are fixed. Of the rest, moved.pdf must come before slow.pdf,
    // which is still being written for about 2.4 s (four pauses of 600 ms) after it was created.
    EXPECT_EQ(order.mid(0, 3).join(u' ').toStdString(), "a.pdf b.pdf c.pdf")
        << order.join(u' ').toStdString();
    EXPECT_LT(order.indexOf(QStringLiteral("moved.pdf")), order.indexOf(QStringLiteral("slow.pdf")));
    EXPECT_GE(service.terminate(), 0);
}

TEST_F(WatchedFolder, SameContentAfterItPrintedPrintsAgainOnlyWhenAsked) {
    const QByteArray content = OnePage(20);
    {
        WatchProcess service(folder, state, {QStringLiteral("-P"), TestPrinterName()});
        ASSERT_TRUE(write(in(QStringLiteral("x.pdf")), content));
        // x.pdf must have finished before the same bytes arrive again, since the refusal is for
        // content that has already printed. The second wait also makes sure that lines()[1]
        // exists.
        ASSERT_TRUE(service.waitForLines(1)) << service.errors().toStdString();
        ASSERT_TRUE(write(in(QStringLiteral("again.pdf")), content));
        ASSERT_TRUE(service.waitForLines(2)) << service.errors().toStdString();
        EXPECT_TRUE(service.lines()[1].contains(QStringLiteral("未再次打印")))
            << service.lines()[1].toStdString();
        EXPECT_GE(service.terminate(), 0);
    }
    EXPECT_EQ(filedNames(QStringLiteral("失败")), "again.pdf");
    {
        // The second service works on the same state folder, so its journal already knows the
        // content from x.pdf; only the option makes it print again. The refused again.pdf stays
        // among the failed files and still has no job afterwards.
        WatchProcess service(
            folder, state,
            {QStringLiteral("-P"), TestPrinterName(), QStringLiteral("--reprint-same-content")});
        ASSERT_TRUE(write(in(QStringLiteral("wanted.pdf")), content));
        ASSERT_TRUE(service.waitForLines(1)) << service.errors().toStdString();
        EXPECT_GE(service.terminate(), 0);
    }
    EXPECT_EQ(filedNames(QStringLiteral("已打印")), "wanted.pdf x.pdf");
    const std::map<QByteArray, int> jobs = jobsByDocument(TestPrinterName());
    EXPECT_EQ(jobs.count("again.pdf"), 0u);
    EXPECT_EQ(jobs.count("wanted.pdf"), 1u);
}

TEST_F(WatchedFolder, KilledMidBatchAndStartedAgainNoFileIsPrintedTwiceAndNoneIsLost) {
    constexpr int kFiles = 30;
    const int receivedBefore = ReceivedCount();
    // All files are first written elsewhere and then renamed in, so the whole batch is complete
    // and waiting before the first service starts. The numbers are padded to two digits, k00.pdf
    // to k29.pdf.
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("k%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(write(elsewhere + u'/' + name, OnePage(100 + i)));
    }
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("k%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::rename(elsewhere + u'/' + name, in(name)));
    }
    // Killed twice at different points of the batch, then left to finish.
    for (int killAfter : {3, 8}) {
        WatchProcess service(folder, state, {QStringLiteral("-P"), TestPrinterName()});
        // Each WatchProcess counts its own lines from zero, so the second kill comes after 8 lines
        // of the second run, not 8 in all. Both numbers are well below 30, which leaves work for
        // the run after.
        ASSERT_TRUE(service.waitForLines(killAfter)) << service.errors().toStdString();
        service.kill();
    }
    WatchProcess last(folder, state, {QStringLiteral("-P"), TestPrinterName()});
    // How many lines the last run writes depends on how far the killed ones got, so the wait is on
    // the filed documents instead.
    ASSERT_TRUE(WaitFor([&] { return filed(QStringLiteral("已打印")).size() == kFiles; }, 120000))
        << filed(QStringLiteral("已打印")).size() << last.errors().toStdString();
    EXPECT_GE(last.terminate(), 0);

    const std::map<QByteArray, int> jobs = jobsByDocument(TestPrinterName());
    const QJsonArray records = report();
    std::map<QString, int> printedRecords;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        EXPECT_EQ(record[QStringLiteral("outcome")].toString(), QStringLiteral("printed"));
        ++printedRecords[record[QStringLiteral("file")].toString().section(u'/', -1)];
    }
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("k%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        // A file printed twice would show as 2 jobs, a lost one as 0. The journal must agree with
        // exactly one record for each name; a missing name reads as 0 there, because operator[]
        // creates the entry.
        EXPECT_EQ(jobs.count(name.toUtf8()) ? jobs.at(name.toUtf8()) : 0, 1) << name.toStdString();
        EXPECT_EQ(printedRecords[name], 1) << name.toStdString();
    }
    EXPECT_TRUE(WaitFor([&] { return ReceivedCount() - receivedBefore == kFiles; }, 60000))
        << ReceivedCount() - receivedBefore;
}

// The moment a crash can fall into: a job of the file reached the print system, and the journal did not
// yet say so. The next start finds the job there and follows it; a file of whose jobs none arrived prints.
TEST_F(WatchedFolder, AJobThatReachedThePrintSystemJustBeforeACrashIsFollowedNotPrintedAgain) {
    ASSERT_TRUE(write(in(QStringLiteral("sent.pdf")), OnePage(400)));
    ASSERT_TRUE(write(in(QStringLiteral("unsent.pdf")), OnePage(401)));
    {
        QString why;
        // This must be the path the service derives from its XDG_STATE_HOME, or it would start
        // with an empty journal. The block closes the journal before the service opens it.
        std::unique_ptr<Journal> journal =
            Journal::Open(state + QStringLiteral("/tarnwick/journal.sqlite"), &why);
        ASSERT_TRUE(journal) << why.toStdString();
        QList<qint64> ids;
        for (const char* name : {"sent.pdf", "unsent.pdf"}) {
            JournalRecord record;
            record.folder = folder;
            record.path = in(QString::fromLatin1(name));
            record.size = QFileInfo(record.path).size();
            record.sha256 = "0";
            record.ticket = "{}";
            record.printer = TestPrinterName();
            record.copies = 1;
            ids << journal->add(record);
        }
        // Both records now say that submitting has begun but name no jobs, which is all the
        // journal can tell after such a crash. Only the print server knows which of the two files
        // got through.
        ASSERT_TRUE(journal->markSubmitting(ids, QDateTime::currentDateTimeUtc()));
    }
    // Only sent.pdf is handed over, by lp in place of the service. Its single job must remain the
    // only one for that document, while the one job of unsent.pdf has to come from the service
    // below.
    ASSERT_TRUE(
        serverTool(QStringLiteral("lp"), {QStringLiteral("-d"), TestPrinterName(), QStringLiteral("-t"),
                                          QStringLiteral("Print Window"), in(QStringLiteral("sent.pdf"))}));
    WatchProcess service(folder, state, {QStringLiteral("-P"), TestPrinterName()});
    ASSERT_TRUE(service.waitForLines(2)) << service.errors().toStdString();
    EXPECT_EQ(filedNames(QStringLiteral("已打印")), "sent.pdf unsent.pdf");
    const std::map<QByteArray, int> jobs = jobsByDocument(TestPrinterName());
    EXPECT_EQ(jobs.count("sent.pdf") ? jobs.at("sent.pdf") : 0, 1);
    EXPECT_EQ(jobs.count("unsent.pdf") ? jobs.at("unsent.pdf") : 0, 1);
    EXPECT_GE(service.terminate(), 0);
}

// The queue holds its jobs while this lives.
class QueueStopped {
public:
    explicit QueueStopped(QString queue) : m_queue(std::move(queue)) {
        // cupsdisable stops the queue from printing, but it still accepts jobs, so they pile up as
        // waiting instead of being refused.
        m_ok = serverTool(QStringLiteral("cupsdisable"), {m_queue});
    }
    ~QueueStopped() { serverTool(QStringLiteral("cupsenable"), {m_queue}); }
    bool ok() const { return m_ok; }

private:
    QString m_queue;
    bool m_ok = false;
};

TEST_F(WatchedFolder, StopsWithinTwoSecondsAndFollowsItsJobsInFlightAtTheNextStart) {
    {
        // Built in place because a temporary's destructor would run cupsenable at once and set the
        // queue going again.
        std::optional<QueueStopped> held(std::in_place, TestPrinterName());
        ASSERT_TRUE(held->ok());
        const auto waiting = [&] {
            int count = 0;
            for (const QJsonValue& value : report())
                count += value.toObject()[QStringLiteral("outcome")].toString() == QLatin1String("waiting");
            return count;
        };
        // Declared after the held queue and so destroyed before it: the queue starts again only
        // once this service is gone, which leaves the waiting jobs for the next start to follow.
        WatchProcess service(folder, state, {QStringLiteral("-P"), TestPrinterName()});
        ASSERT_TRUE(write(in(QStringLiteral("held0.pdf")), OnePage(200)));
        ASSERT_TRUE(WaitFor([&] { return waiting() == 1; }, 60000))
            << service.errors().toStdString() << QJsonDocument(report()).toJson().toStdString();
        // Files that arrive while the first one's jobs wait at the printer go to its queue too, each run
        // on its own: the held queue does not keep them in the folder.
        for (int i = 1; i < 3; ++i) {
            ASSERT_TRUE(write(in(QStringLiteral("held%1.pdf").arg(i)), OnePage(200 + i)));
            ASSERT_TRUE(WaitFor([&] { return waiting() == i + 1; }, 60000))
                << service.errors().toStdString() << QJsonDocument(report()).toJson().toStdString();
        }
        const qint64 took = service.terminate();
        // terminate() gives -1 when the service did not end within 10 s, and -1 would pass the
        // upper bound below, so both checks are needed.
        EXPECT_GE(took, 0);
        EXPECT_LT(took, 2000);
        EXPECT_TRUE(filed(QStringLiteral("已打印")).isEmpty());
    }
    WatchProcess service(folder, state, {QStringLiteral("-P"), TestPrinterName()});
    ASSERT_TRUE(service.waitForLines(3)) << service.errors().toStdString();
    EXPECT_EQ(filedNames(QStringLiteral("已打印")), "held0.pdf held1.pdf held2.pdf");
    // One job for each document shows that the second run followed the jobs already in the queue
    // and did not send the files again.
    for (const auto& [name, count] : jobsByDocument(TestPrinterName()))
        EXPECT_EQ(count, 1) << name.toStdString();
    EXPECT_GE(service.terminate(), 0);
}

TEST_F(WatchedFolder, AClassOfTwoPrintersIsListedAndTakesTheJobs) {
    const QString pool = QStringLiteral("TarnwickPool");
    // lpadmin -c adds a printer to a class and creates the class if there is none, so the first
    // call makes the pool and the second adds the duplex printer.
    ASSERT_TRUE(serverTool(QStringLiteral("lpadmin"),
                           {QStringLiteral("-p"), TestPrinterName(), QStringLiteral("-c"), pool}));
    ASSERT_TRUE(serverTool(QStringLiteral("lpadmin"),
                           {QStringLiteral("-p"),
                            qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided")),
                            QStringLiteral("-c"), pool}));
    serverTool(QStringLiteral("cupsenable"), {pool});
    serverTool(QStringLiteral("cupsaccept"), {pool});
    // A failing ASSERT returns from the test at once; the destructor still deletes the class then,
    // so it does not stay on the server that the other cases use. The service is declared later
    // and therefore ends first.
    struct Removed {
        QString name;
        ~Removed() { serverTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name}); }
    } removed{pool};

    QProcess list;
    list.start(QStringLiteral(TARNWICK_PRINT_PROGRAM), {QStringLiteral("--list-printers")});
    ASSERT_TRUE(list.waitForFinished(30000));
    // Splitting first compares whole lines, so a longer name that merely contains the pool's would
    // not match.
    EXPECT_TRUE(QString::fromUtf8(list.readAllStandardOutput()).split(u'\n').contains(pool));

    const int receivedBefore = ReceivedCount();
    WatchProcess service(folder, state, {QStringLiteral("-P"), pool});
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(write(in(QStringLiteral("pool%1.pdf").arg(i)), OnePage(300 + i)));
    ASSERT_TRUE(service.waitForLines(6)) << service.errors().toStdString();
    EXPECT_EQ(filed(QStringLiteral("已打印")).size(), 6) << service.lines().join(u'\n').toStdString();
    // The map has one entry for each document name, so 6 means that every file reached the class.
    // Which member printed which file is left open: the received count below adds up the folders
    // of both printers.
    EXPECT_EQ(jobsByDocument(pool).size(), 6u);
    EXPECT_TRUE(WaitFor([&] { return ReceivedCount() - receivedBefore == 6; }, 60000))
        << ReceivedCount() - receivedBefore;
    EXPECT_GE(service.terminate(), 0);
}

} // namespace

#endif
