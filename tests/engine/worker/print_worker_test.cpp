#include "engine/worker/print_worker.h"
#include "engine/worker/scratch_folder.h"
#include "platform/file_finder.h"
#include "platform/file_names.h"
#include "platform/part_file.h"
#include "platform/spooler.h"
#include "platform/thread_priority.h"
#include "tests/print_support/batch_runner.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using Kind = PrintProgressEvent::Kind;

void touch(const QString& path) {
    ASSERT_TRUE(WriteTestFile(path, "x")) << path.toStdString();
}

Batch batchFor(const QStringList& documents, const QString& printer, int copies = 1) {
    Batch batch;
    batch.documents = documents;
    batch.destination = PrintDestination::Queue(printer);
    batch.ticket.copies = copies;
    return batch;
}

Batch pdfBatch(const QStringList& documents, int copies = 1,
               Orientation orientation = Orientation::Portrait) {
    Batch batch;
    batch.documents = documents;
    batch.destination = PrintDestination::PdfFolder();
    batch.ticket.copies = copies;
    batch.orientation = orientation;
    return batch;
}

// The nice value of every thread of this process.
QList<int> threadNiceValues() {
    QList<int> values;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Field 19 is the nice value; count from after the command name's closing parenthesis (field 2).
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            values << fields[16].toInt();
    }
    return values;
}

// The nice value of every render process of this process.
QList<int> childNiceValues() {
    QList<int> values;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString& process :
         QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!process.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Render processes only: the test's own helpers (its virtual printer) are children too.
        if (!line.contains("(tarnwick-render)"))
            continue;
        // After the command name: state, then the parent (field 4); the nice value is field 19.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16 && fields[1] == self)
            values << fields[16].toInt();
    }
    return values;
}

// Events come document by document in queue order: its pages (the first with none done yet), then its
// final outcome or its hand-over; the hand-over's end comes once, after every document's. What the follower
// says of a handed-over document comes after its hand-over, interleaved with later documents; every
// document gets exactly one final outcome, and the end comes last, once, with totals counting each.
void expectDocumentByDocument(const std::vector<RecordedEvent>& events, const QStringList& queue) {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, Kind::BatchDone);
    EXPECT_EQ(events.back().index, -1);
    int expectedIndex = 0;
    int pagesSeen = 0;
    std::set<int> handedOver;
    std::map<int, int> finals;
    bool handOverDone = false;
    for (size_t e = 0; e + 1 < events.size(); ++e) {
        const RecordedEvent& event = events[e];
        if (event.kind == Kind::HandOverDone) {
            EXPECT_FALSE(handOverDone);
            EXPECT_EQ(expectedIndex, queue.size());
            handOverDone = true;
            continue;
        }
        if (handedOver.contains(event.index)) {
            ASSERT_TRUE(event.kind == Kind::JobsWaiting || event.kind == Kind::DocumentDone) << "event " << e;
            finals[event.index] += event.kind == Kind::DocumentDone ? 1 : 0;
            continue;
        }
        ASSERT_FALSE(handOverDone) << "event " << e;
        ASSERT_EQ(event.index, expectedIndex) << "event " << e;
        EXPECT_EQ(event.documentPath, queue[expectedIndex]);
        if (event.kind == Kind::PageDone) {
            EXPECT_EQ(event.pagesDone, pagesSeen++);
            continue;
        }
        if (event.kind == Kind::HandedOver)
            handedOver.insert(event.index);
        else
            ASSERT_EQ(event.kind, Kind::DocumentDone) << "event " << e;
        finals[event.index] += event.kind == Kind::DocumentDone ? 1 : 0;
        ++expectedIndex;
        pagesSeen = 0;
    }
    EXPECT_TRUE(handOverDone);
    EXPECT_EQ(expectedIndex, queue.size());
    for (int i = 0; i < queue.size(); ++i)
        EXPECT_EQ(finals[i], 1) << "document " << i;
    const BatchTotals& totals = events.back().totals;
    EXPECT_EQ(totals.printed + totals.failed + totals.unconfirmed + totals.stoppedDocuments + totals.pending +
                  totals.submitted,
              queue.size());
}

} // namespace

// Only files named *.png (any letter case) directly in the folder go; everything else stays.
TEST(PrintWorkerTest, ClearScratchFolderDeletesOnlyPngFiles) {
    QTemporaryDir dir;
    const QDir folder(dir.path());
    for (const char* name : {"0.png", "1.PNG", "notes.txt", "picture.png.txt"})
        touch(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("album.png")));
    touch(folder.filePath(QStringLiteral("album.png/inner.png")));

    ClearScratchFolder(dir.path() + QLatin1Char('/'));
    QStringList left = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("album.png"), QStringLiteral("notes.txt"),
                                 QStringLiteral("picture.png.txt")}));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("album.png/inner.png"))));
}

// The scratch folder is the batch's own: private, in the temporary location, gone when the batch ends or
// when the program discards it at exit. A "temp" folder in the current directory is never touched.
TEST(PrintWorkerTest, ScratchFolderIsPrivateAndLivesForTheBatch) {
    {
        ScratchFolder scratch;
        ASSERT_TRUE(scratch.isValid());
        EXPECT_TRUE(scratch.path().startsWith(QDir::tempPath()));
        EXPECT_TRUE(scratch.path().endsWith(QLatin1Char('/')));
        struct stat info {};
        ASSERT_EQ(::stat(NativeFromPath(scratch.path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(ActiveScratchFolder(), scratch.path());
        touch(scratch.path() + QStringLiteral("0.png"));
        DiscardActiveScratchFolder();
        EXPECT_FALSE(QFileInfo::exists(scratch.path()));
        EXPECT_TRUE(ActiveScratchFolder().isEmpty());
    }

    QTemporaryDir workDir;
    const QString userTemp = QDir(workDir.path()).filePath(QStringLiteral("temp"));
    ASSERT_TRUE(QDir().mkpath(userTemp));
    touch(userTemp + QStringLiteral("/holiday.png"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir.path()));

    // A temporary location of the test's own: other programs on the machine make folders in /tmp too.
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    std::vector<RecordedEvent> events;
    {
        const ScopedEnv tmpdir("TMPDIR", temporaryLocation.path().toUtf8());
        events = RunBatch(pdfBatch({FixturePath(QStringLiteral("two-pages.pdf"))}));
    }
    QDir::setCurrent(previous);

    ASSERT_EQ(Outcomes(events).size(), 1u);
    EXPECT_TRUE(Outcomes(events)[0].printed()) << Outcomes(events)[0].reason().toStdString();
    EXPECT_TRUE(
        QDir(temporaryLocation.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(ActiveScratchFolder().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(userTemp + QStringLiteral("/holiday.png")));
}

TEST(PrintWorkerTest, EmptyQueuePostsOnlyTheEnd) {
    const std::vector<RecordedEvent> events = RunBatch(pdfBatch({}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::HandOverDone);
    EXPECT_EQ(events[1].kind, Kind::BatchDone);
    EXPECT_EQ(events[1].index, -1);
}

// Every bad document fails alone, with a reason, and sends no job; the documents around it print. Events
// come document by document: its pages, then its outcome; the end comes last, once.
TEST(PrintWorkerTest, BadDocumentsFailAloneAndTheBatchGoesOn) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir dir;
    const QString folderNamedPdf = QDir(dir.path()).filePath(QStringLiteral("x.pdf"));
    ASSERT_TRUE(QDir().mkpath(folderNamedPdf));
    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    const QStringList bad = {QDir(dir.path()).filePath(QStringLiteral("missing.pdf")),
                             folderNamedPdf,
                             FixturePath(QStringLiteral("empty.pdf")),
                             FixturePath(QStringLiteral("random.pdf")),
                             FixturePath(QStringLiteral("truncated.pdf")),
                             FixturePath(QStringLiteral("password.pdf")),
                             FixturePath(QStringLiteral("no-pages.pdf")),
                             FixturePath(QStringLiteral("missing-page.xps"))};
    const QStringList queue =
        QStringList{good} + bad + QStringList{FixturePath(QStringLiteral("two-pages.xps"))};

    const int lastJob = LastJobId();
    const std::vector<RecordedEvent> events = RunBatch(batchFor(queue, TestPrinterName(), 2));

    expectDocumentByDocument(events, queue);
    if (HasFatalFailure())
        return;

    const std::vector<DocumentOutcome> outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.size(), size_t(queue.size()));
    for (qsizetype i = 0; i < queue.size(); ++i) {
        SCOPED_TRACE(queue[i].toStdString());
        const DocumentOutcome& outcome = outcomes[size_t(i)];
        const bool shouldPrint = i == 0 || i == queue.size() - 1;
        EXPECT_EQ(outcome.printed(), shouldPrint) << outcome.reason().toStdString();
        if (shouldPrint) {
            EXPECT_EQ(outcome.copiesAccepted, 2);
        } else {
            EXPECT_FALSE(outcome.reason().isEmpty());
        }
    }
    // Two good documents, two copies each; no bad one has a page that renders.
    EXPECT_TRUE(WaitForJobs(lastJob, 4));
    EXPECT_EQ(JobsAfter(lastJob).size(), 4u);
}

// Documents overlap inside the worker, never outside it: every copy of a document is accepted before any
// job of the next one, and all its events come before the next one's. A long first document sent three
// times leaves the short one after it time to render meanwhile.
TEST(PrintWorkerTest, JobsAndEventsStayInQueueOrder) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString twelve = FixturePath(QStringLiteral("twelve-pages.pdf"));
    const QStringList queue = {twelve, FixturePath(QStringLiteral("two-pages.pdf")), twelve,
                               FixturePath(QStringLiteral("two-pages.xps"))};
    const int copies = 3;
    const int lastJob = LastJobId();
    const std::vector<RecordedEvent> events = RunBatch(batchFor(queue, TestPrinterName(), copies));
    expectDocumentByDocument(events, queue);

    QList<int> expected; // the pages of each job, in the order the print system took them
    for (const DocumentOutcome& outcome : Outcomes(events)) {
        ASSERT_TRUE(outcome.printed()) << outcome.reason().toStdString();
        EXPECT_EQ(outcome.copiesAccepted, copies);
        for (int copy = 0; copy < copies; ++copy)
            expected << outcome.pageCount;
    }
    ASSERT_TRUE(WaitForJobs(lastJob, int(expected.size())));
    QList<int> sent;
    for (const ServerJob& job : JobsAfter(lastJob))
        sent << int(InspectPdf(SentDocument(job.id), 0).size());
    EXPECT_EQ(sent, expected);
}

namespace {

enum class Trouble { UnknownPrinter, RejectingJobs, NotRunning };

struct TroubleCase {
    const char* name;
    Trouble trouble;
    const char* reasonHas;
};

class PrinterTrouble : public testing::TestWithParam<TroubleCase> {};

} // namespace

// Trouble with the printer fails each document with the print system's reason; nothing is sent.
TEST_P(PrinterTrouble, FailsEveryDocumentWithTheReason) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QByteArray deadServer = "127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();

    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    const TroubleCase& c = GetParam();
    const QString printer =
        c.trouble == Trouble::UnknownPrinter ? QStringLiteral("NoSuchPrinter") : TestPrinterName();
    const int lastJob = LastJobId();
    std::vector<RecordedEvent> events;
    if (c.trouble == Trouble::RejectingJobs) {
        PrinterRejectingJobs rejecting;
        events = RunBatch(batchFor({good, good}, printer, 2));
    } else if (c.trouble == Trouble::NotRunning) {
        const ScopedEnv server("CUPS_SERVER", deadServer);
        events = RunBatch(batchFor({good, good}, printer, 2));
    } else {
        events = RunBatch(batchFor({good, good}, printer, 2));
    }
    const std::vector<DocumentOutcome> outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const DocumentOutcome& outcome : outcomes) {
        EXPECT_FALSE(outcome.printed());
        EXPECT_EQ(outcome.pagesRendered, 2);
        EXPECT_EQ(outcome.copiesAccepted, 0);
        EXPECT_TRUE(outcome.reason().contains(QString::fromUtf8(c.reasonHas), Qt::CaseInsensitive))
            << outcome.reason().toStdString();
    }
    EXPECT_EQ(events.back().kind, Kind::BatchDone);
    EXPECT_TRUE(JobsAfter(lastJob).empty());
}

INSTANTIATE_TEST_SUITE_P(
    PrintWorkerTest, PrinterTrouble,
    testing::Values(TroubleCase{"UnknownPrinter", Trouble::UnknownPrinter, "NoSuchPrinter"},
                    TroubleCase{"PrinterRejectingJobs", Trouble::RejectingJobs, "not accepting"},
                    TroubleCase{"PrintSystemNotRunning", Trouble::NotRunning,
                                "无法连接打印系统：打印系统未运行"}),
    [](const testing::TestParamInfo<TroubleCase>& row) { return std::string(row.param.name); });

// Names with Chinese characters, spaces, quotes, bytes that are not UTF-8, and paths far past 260
// characters all print.
TEST(PrintWorkerTest, UnusualFileNamesPrint) {
    QTemporaryDir dir;
    QFile fixture(FixturePath(QStringLiteral("two-pages.pdf")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray document = fixture.readAll();

    QString deep = dir.path();
    while (deep.size() < 300)
        deep += QStringLiteral("/a folder with a rather long name of its own, 很长的文件夹");
    ASSERT_TRUE(QDir().mkpath(deep));
    const QStringList names = {QDir(dir.path()).filePath(QStringLiteral("中文 文件.pdf")),
                               QDir(dir.path()).filePath(QStringLiteral("it's \"quoted\".PDF")),
                               PathFromNative(NativeFromPath(dir.path()) + "/caf\xE9 latin1.pdf"),
                               deep + QStringLiteral("/long.pdf")};
    for (const QString& name : names) {
        const int fd = ::open(NativeFromPath(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << NativeFromPath(name).toStdString();
        ASSERT_EQ(::write(fd, document.constData(), size_t(document.size())), document.size());
        ::close(fd);
    }

    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(pdfBatch(names)));
    ASSERT_EQ(outcomes.size(), size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_TRUE(outcomes[size_t(i)].printed())
            << NativeFromPath(names[i]).toStdString() << ": " << outcomes[size_t(i)].reason().toStdString();
    const std::vector<FoundEntry> written = FindMatchingEntries(output.path(), QStringLiteral("*.pdf"));
    EXPECT_EQ(written.size(), size_t(names.size()));
    // Qt cannot remove names that are not UTF-8: take them away first.
    for (const FoundEntry& entry : written)
        ::unlink(NativeFromPath(entry.path).constData());
    ::unlink(NativeFromPath(names[2]).constData());
}

// A stop during a document ends it as stopped with how far it got; nothing of it is printed and the
// documents after it are not tried. The scratch folder is gone by the time the end is announced.
TEST(PrintWorkerTest, StopEndsTheBatchAtTheDocumentUnderWay) {
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const ScopedEnv tmpdir("TMPDIR", temporaryLocation.path().toUtf8());
    const QStringList queue = {FixturePath(QStringLiteral("two-pages.pdf")),
                               FixturePath(QStringLiteral("sixty-pages.pdf")),
                               FixturePath(QStringLiteral("two-pages.xps"))};
    bool scratchGoneAtEnd = false;
    const std::vector<RecordedEvent> events =
        RunBatch(pdfBatch(queue, 2), [&](const RecordedEvent& event, PrintWorker& worker) {
            if (event.kind == Kind::PageDone && event.index == 1 && event.pagesDone == 2)
                worker.requestStop();
            if (event.kind == Kind::BatchDone)
                scratchGoneAtEnd = QDir(temporaryLocation.path())
                                       .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        });

    const std::vector<DocumentOutcome> outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
    // The document never reached says so, and nothing of it was tried.
    EXPECT_EQ(outcomes[2].kind, OutcomeKind::Stopped);
    EXPECT_FALSE(outcomes[2].reached);
    EXPECT_EQ(outcomes[2].reason(), QStringLiteral("已停止"));
    const DocumentOutcome& stopped = outcomes[1];
    EXPECT_EQ(stopped.kind, OutcomeKind::Stopped);
    EXPECT_EQ(stopped.pageCount, 60);
    EXPECT_GE(stopped.pagesRendered, 2);
    EXPECT_LT(stopped.pagesRendered, 60);
    EXPECT_EQ(stopped.copiesAccepted, 0);
    EXPECT_TRUE(stopped.reason().startsWith(QStringLiteral("已停止"))) << stopped.reason().toStdString();
    for (const RecordedEvent& event : events)
        EXPECT_FALSE(event.index == 2 && event.kind != Kind::DocumentDone)
            << "a document after the stop was tried";
    ASSERT_EQ(events.back().kind, Kind::BatchDone);
    EXPECT_TRUE(events.back().totals.stopped);
    EXPECT_EQ(events.back().totals.printed, 1);
    EXPECT_EQ(events.back().totals.failed, 0);
    EXPECT_EQ(events.back().totals.stoppedDocuments, 2);
    EXPECT_EQ(events.back().totals.outputFolder, output.path());
    EXPECT_TRUE(scratchGoneAtEnd);
    // The first document's two copies, and nothing of the stopped one.
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

namespace {

struct CopiesCase {
    const char* name;
    int copies;
    const char* reason;
};

class CopiesOutsideTheRange : public testing::TestWithParam<CopiesCase> {};

} // namespace

// A batch asking for copies outside 1 to 300 tries nothing: each document fails saying so, none prints
// (zero copies once reported every document printed with nothing sent).
TEST_P(CopiesOutsideTheRange, FailEveryDocumentUntried) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    const CopiesCase& c = GetParam();
    const std::vector<RecordedEvent> events = RunBatch(pdfBatch({good, good}, c.copies));
    const std::vector<DocumentOutcome> outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const DocumentOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.kind, OutcomeKind::CopiesOutOfRange);
        EXPECT_EQ(outcome.reason(), QString::fromUtf8(c.reason));
        EXPECT_EQ(outcome.pageCount, 0);
    }
    ASSERT_EQ(events.back().kind, Kind::BatchDone);
    EXPECT_EQ(events.back().totals.failed, 2);
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    PrintWorkerTest, CopiesOutsideTheRange,
    testing::Values(CopiesCase{"None", 0, "打印份数必须在 1 到 300 之间（现为 0）"},
                    CopiesCase{"PastTheMost", 301, "打印份数必须在 1 到 300 之间（现为 301）"}),
    [](const testing::TestParamInfo<CopiesCase>& row) { return std::string(row.param.name); });

namespace {

// The calling thread, and the threads it starts, run on at most `count` of its cores while this lives: a
// batch started meanwhile draws as on a machine of that many.
class ScopedCores {
public:
    explicit ScopedCores(int count) {
        ::sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &fewer);
                ++kept;
            }
        ::sched_setaffinity(0, sizeof fewer, &fewer);
    }
    ~ScopedCores() { ::sched_setaffinity(0, sizeof m_before, &m_before); }
    ScopedCores(const ScopedCores&) = delete;
    ScopedCores& operator=(const ScopedCores&) = delete;

private:
    cpu_set_t m_before;
};

} // namespace

// A document whose own folder in the scratch folder cannot be made fails as such, not as a page: here the
// scratch folder is discarded, as at the program's exit, while the first document renders. On two cores,
// so that the first document's sixty pages keep every core busy well past the discard.
TEST(PrintWorkerTest, DocumentFolderThatCannotBeMadeFailsAsTheScratchFolder) {
    const ScopedCores twoCores(2);
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const ScopedEnv tmpdir("TMPDIR", temporaryLocation.path().toUtf8());
    const QString two = FixturePath(QStringLiteral("two-pages.pdf"));
    const std::vector<RecordedEvent> events =
        RunBatch(pdfBatch({FixturePath(QStringLiteral("sixty-pages.pdf")), two, two}),
                 [](const RecordedEvent& event, PrintWorker&) {
                     if (event.kind == Kind::PageDone && event.index == 0 && event.pagesDone == 1)
                         DiscardActiveScratchFolder();
                 });
    const std::vector<DocumentOutcome> outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[0].printed());
    // The last document starts rendering well after the folder went.
    EXPECT_EQ(outcomes[2].kind, OutcomeKind::ScratchFolderFailed) << outcomes[2].reason().toStdString();
    EXPECT_TRUE(outcomes[2].reason().startsWith(QStringLiteral("无法创建临时文件夹：")))
        << outcomes[2].reason().toStdString();
    EXPECT_EQ(outcomes[2].pageCount, 0);
    // What the render processes still wrote after the discard went with the batch's end.
    EXPECT_TRUE(
        QDir(temporaryLocation.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << QDir(temporaryLocation.path())
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
               .join(u' ')
               .toStdString();
}

// The one orientation drives both the sheet and the paper: a portrait page filled black edge to edge,
// printed landscape, sits undistorted in the middle of landscape paper. A sheet of the other shape on this
// paper would fill it, and paper of the other shape would be portrait.
TEST(PrintWorkerTest, OrientationShapesSheetAndPaperAlike) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const std::vector<DocumentOutcome> outcomes =
        Outcomes(RunBatch(pdfBatch({FixturePath(QStringLiteral("filled.pdf"))}, 1, Orientation::Landscape)));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].printed()) << outcomes[0].reason().toStdString();
    const QStringList written = QDir(output.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const std::vector<InspectedPage> pages = InspectPdf(QDir(output.path()).filePath(written[0]), 72);
    ASSERT_EQ(pages.size(), 2u);
    for (const InspectedPage& page : pages) {
        EXPECT_NEAR(page.shown.width(), 841.89, 1.0);
        EXPECT_NEAR(page.shown.height(), 595.28, 1.0);
    }
    // Page 1 is portrait: black over the middle 210/297 of the height's width. Page 2 is landscape: all
    // black.
    const QRect portraitInk = InkBox(pages[0].rendered);
    EXPECT_NEAR(portraitInk.width(), 595.28 * 210 / 297, 3);
    EXPECT_NEAR(portraitInk.center().x(), 841.89 / 2, 3);
    EXPECT_NEAR(InkBox(pages[1].rendered).width(), 841.89, 3);
}

// In the background the batch's threads and render processes run at nice 10; started as they are, they
// keep the caller's value, also after a background batch. The caller's own thread keeps its value either way.
TEST(PrintWorkerTest, BatchThreadsRunAtNiceTenInTheBackgroundOnly) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const int callerNice = ThisThreadNice();
    if (callerNice >= 10)
        GTEST_SKIP() << "the tests already run at nice " << callerNice;
    for (const WorkerPriority priority : {WorkerPriority::Background, WorkerPriority::AsStarted}) {
        const bool background = priority == WorkerPriority::Background;
        SCOPED_TRACE(background ? "background" : "as started");
        int mostAtTen = 0;
        QList<int> children;
        RunBatch(
            pdfBatch({FixturePath(QStringLiteral("twelve-pages.pdf"))}),
            [&](const RecordedEvent& event, PrintWorker&) {
                if (event.kind == Kind::PageDone) {
                    mostAtTen = std::max(mostAtTen, int(threadNiceValues().count(10)));
                    children << childNiceValues();
                }
            },
            priority);
        if (background)
            EXPECT_GE(mostAtTen, 2); // the worker and its rendering helper
        else
            EXPECT_EQ(mostAtTen, 0);
        ASSERT_FALSE(children.isEmpty());
        EXPECT_EQ(children.count(background ? 10 : callerNice), children.size()) << children.size();
        EXPECT_EQ(ThisThreadNice(), callerNice);
    }
}

// $TMPDIR is used only when it names a folder the user can write to; else /tmp, never the current folder.
TEST(ScratchFolderTest, TemporaryLocationFallsBackToTmp) {
    QTemporaryDir usable;
    struct Case {
        const char* what;
        QByteArray tmpdir;
        QString expected;
    };
    const Case cases[] = {
        {"usable", usable.path().toUtf8(), usable.path()},
        {"missing", "/nonexistent/tarnwick", QStringLiteral("/tmp")},
        {"relative", "tmp", QStringLiteral("/tmp")},
        {"a file", "/etc/hostname", QStringLiteral("/tmp")},
        {"empty", "", QStringLiteral("/tmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(TemporaryLocation(), c.expected);
    }
}

// The sweep removes scratch folders of ours whose owner is gone, and those whose marker was left half
// written long ago. It keeps a live owner's, one whose marker is still being written, a link, and every
// folder it did not make: another name, a look-alike name, or a folder with no marker however old.
TEST(ScratchFolderTest, StaleFoldersOfGoneOwnersAreRemoved) {
    QTemporaryDir location;
    QTemporaryDir elsewhere;
    const QDir dir(location.path());
    const timeval longAgo[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    struct Case {
        const char* name;
        const char* markerFile; // nullptr: none
        QByteArray marker;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {"tarnwick-g0neAA", ".owner", "2147483646 12345\n", false, true},
        // Our own pid with another start time: a process before us that had the same pid.
        {"tarnwick-reUsed", ".owner", QByteArray::number(::getpid()) + " 1\n", false, true},
        {"tarnwick-halfMk", ".owner.part", "2147", true, true},
        {"tarnwick-emptyO", ".owner", "", true, true},
        {"tarnwick-emptyN", ".owner", "", false, false},
        {"tarnwick-unmark", nullptr, "", false, false},
        {"tarnwick-backup", nullptr, "", true, false},
        {"other-gone", ".owner", "2147483646 12345\n", true, false},
        {"tarnwick-print-server.Ab12Cd", ".owner", "2147483646 12345\n", true, false},
        {"tarnwick-longername", ".owner", "2147483646 12345\n", true, false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        ASSERT_TRUE(dir.mkpath(name));
        ASSERT_TRUE(WriteTestFile(dir.filePath(name + QStringLiteral("/0.png")), "sheet"));
        if (c.markerFile) {
            ASSERT_TRUE(
                WriteTestFile(dir.filePath(name + QLatin1Char('/') + QLatin1String(c.markerFile)), c.marker));
        }
        if (c.old) {
            ASSERT_EQ(::utimes(QFile::encodeName(dir.filePath(name)).constData(), longAgo), 0);
        }
    }
    ASSERT_TRUE(WriteTestFile(QDir(elsewhere.path()).filePath(QStringLiteral(".owner")), "2147483646 1\n"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("tarnwick-linkAA"))));
    const ScratchFolder live(location.path());
    ASSERT_TRUE(live.isValid());
    // A folder made as every batch makes it, whose owner then went.
    const ScratchFolder left(location.path());
    ASSERT_TRUE(left.isValid());
    ASSERT_TRUE(WriteTestFile(QDir(left.path()).filePath(QStringLiteral(".owner")), "2147483646 12345\n"));

    RemoveStaleScratchFolders(location.path());
    EXPECT_FALSE(QFileInfo::exists(left.path()));
    for (const Case& c : cases)
        EXPECT_EQ(dir.exists(QString::fromLatin1(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(dir.exists(QDir(live.path()).dirName()));
    EXPECT_TRUE(QFileInfo::exists(QDir(elsewhere.path()).filePath(QStringLiteral(".owner"))));
}

// A batch to the PDF destination removes the hidden part files of writers that are gone: unlocked and
// unchanged for a while. A writer's own, a fresh one, look-alike names, a folder and a link stay.
TEST(PrintWorkerTest, PdfBatchRemovesPartFilesOfGoneWriters) {
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const QDir dir(output.path());
    const timeval longAgo[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    const auto makeOld = [&](const QString& path) {
        return ::lutimes(QFile::encodeName(path).constData(), longAgo) == 0;
    };
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    const Case files[] = {
        {".tarnwick-g0neAB.part", true, true},   // its writer was killed
        {".tarnwick-fresh1.part", false, false}, // its writer may be taking its lock
        {".tarnwick-abc.part", true, false},     {".tarnwick-notes1.part.bak", true, false},
        {"tarnwick-g0neAB.part", true, false},
    };
    for (const Case& c : files) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteTestFile(path, "%PDF-1.4 half"));
        if (c.old) {
            ASSERT_TRUE(makeOld(path));
        }
    }
    ASSERT_TRUE(dir.mkdir(QStringLiteral(".tarnwick-dirABC.part")));
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("kept.pdf"));
    ASSERT_TRUE(WriteTestFile(target, "%PDF-1.4 the user's"));
    ASSERT_TRUE(makeOld(target));
    ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral(".tarnwick-linkAB.part"))));
    PartFile writing(output.path());
    ASSERT_TRUE(writing.fd().valid());
    ASSERT_TRUE(makeOld(QFile::decodeName(writing.native())));

    RunBatch(pdfBatch({FixturePath(QStringLiteral("two-pages.pdf"))}));

    for (const Case& c : files)
        EXPECT_EQ(dir.exists(QString::fromLatin1(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(dir.exists(QStringLiteral(".tarnwick-dirABC.part")));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(writing.native())));
    EXPECT_TRUE(dir.exists(QStringLiteral("two-pages.pdf")));
}
