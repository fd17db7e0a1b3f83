#include "platform/spooler.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The virtual printer's A4 margins (hundredths of a millimetre): left 340, bottom 1168, right 340, top 102.
// Landscape turns the content a quarter counter-clockwise on the paper.
TEST(SpoolerTest, PrintableAreaFollowsThePrinterAndTheOrientation) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    Spooler spooler;
    const PrintDestination queue = PrintDestination::Queue(TestPrinterName());
    SpoolResult error;
    const PrintableArea portrait = spooler.a4PrintableArea(queue, Orientation::Portrait, &error);
    EXPECT_EQ(error.failure, SpoolFailure::None) << error.message.toStdString();
    EXPECT_NEAR(portrait.paper.width(), 595.276, 0.01);
    EXPECT_NEAR(portrait.paper.height(), 841.89, 0.01);
    EXPECT_NEAR(portrait.printable.left(), 340 * kPointsPerHundredthMm, 0.01);
    EXPECT_NEAR(portrait.printable.top(), 102 * kPointsPerHundredthMm, 0.01);
    EXPECT_NEAR(portrait.paper.width() - portrait.printable.right(), 340 * kPointsPerHundredthMm, 0.01);
    EXPECT_NEAR(portrait.paper.height() - portrait.printable.bottom(), 1168 * kPointsPerHundredthMm, 0.01);

    const PrintableArea landscape = spooler.a4PrintableArea(queue, Orientation::Landscape, &error);
    EXPECT_NEAR(landscape.paper.width(), 841.89, 0.01);
    EXPECT_NEAR(landscape.paper.height(), 595.276, 0.01);
    EXPECT_NEAR(landscape.printable.left(), 1168 * kPointsPerHundredthMm, 0.01);
    EXPECT_NEAR(landscape.printable.top(), 340 * kPointsPerHundredthMm, 0.01);
    EXPECT_NEAR(landscape.paper.width() - landscape.printable.right(), 102 * kPointsPerHundredthMm, 0.01);
    EXPECT_NEAR(landscape.paper.height() - landscape.printable.bottom(), 340 * kPointsPerHundredthMm, 0.01);
}

TEST(SpoolerTest, UnknownPrinterGivesTheWholeSheetAndAReason) {
    Spooler spooler;
    for (const PrintDestination& destination :
         {PrintDestination::Queue(QStringLiteral("NoSuchPrinter")), PrintDestination::PdfFolder()}) {
        SCOPED_TRACE(destination.isPdfFolder() ? "PDF destination" : "unknown printer");
        SpoolResult error;
        const PrintableArea area = spooler.a4PrintableArea(destination, Orientation::Landscape, &error);
        EXPECT_EQ(area.printable, QRectF(QPointF(0, 0), area.paper));
        EXPECT_NEAR(area.paper.width(), 841.89, 0.01);
        if (destination.isPdfFolder())
            EXPECT_EQ(error.failure, SpoolFailure::None);
        else
            EXPECT_TRUE(error.message.contains(destination.queue)) << error.message.toStdString();
    }
}

TEST(SpoolerTest, UnknownPrinterRefusesTheJob) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_TRUE(WriteTestFile(pdf, "%PDF-1.4\n"));
    const SpoolResult result =
        Spooler().submitPdf(PrintDestination::Queue(QStringLiteral("NoSuchPrinter")),
                            QStringLiteral("Print Window"), pdf, Orientation::Portrait, {});
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.failure, SpoolFailure::Refused);
    EXPECT_TRUE(result.message.contains(QStringLiteral("NoSuchPrinter"))) << result.message.toStdString();
}

// Every job to the PDF destination is a new file; an existing file of the same name, the user's or an
// earlier job's, is never written.
TEST(SpoolerTest, PdfDestinationNeverOverwrites) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(output));
    const QString mine = QDir(output).filePath(QStringLiteral("年度 报告.pdf"));
    ASSERT_TRUE(WriteTestFile(mine, "the user's own file"));
    const QString job = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_TRUE(WriteTestFile(job, "%PDF-1.4 job\n"));
    Spooler spooler;
    spooler.setPdfOutputFolder(output);
    QStringList written;
    for (int copy = 0; copy < 2; ++copy) {
        const SpoolResult result =
            spooler.submitPdf(PrintDestination::PdfFolder(), QStringLiteral("Print Window"), job,
                              Orientation::Portrait, QStringLiteral("/docs/年度 报告.pdf"));
        ASSERT_TRUE(result.accepted) << result.message.toStdString();
        written << result.outputFile;
    }
    EXPECT_EQ(written, (QStringList{QDir(output).filePath(QStringLiteral("年度 报告 (2).pdf")),
                                    QDir(output).filePath(QStringLiteral("年度 报告 (3).pdf"))}));
    EXPECT_EQ(readAll(mine), "the user's own file");
    for (const QString& path : written)
        EXPECT_EQ(readAll(path), "%PDF-1.4 job\n");

    // A document whose name is as long as a name can be still gets numbered files beside it.
    const QString longName = QString(82, QChar(u'长')) + QStringLiteral(".pdf"); // 250 bytes
    for (int copy = 0; copy < 2; ++copy) {
        const SpoolResult result =
            spooler.submitPdf(PrintDestination::PdfFolder(), QStringLiteral("Print Window"), job,
                              Orientation::Portrait, longName);
        EXPECT_TRUE(result.accepted) << result.message.toStdString();
    }
}

// The PDF destination's files get the mode any new file of the user's gets: 0666 less the umask.
TEST(SpoolerTest, PdfDestinationFilesHonourTheUmask) {
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_TRUE(WriteTestFile(job, "%PDF-1.4 job\n"));
    Spooler spooler;
    spooler.setPdfOutputFolder(dir.filePath(QStringLiteral("out")));
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {027, 0640}, {002, 0664}, {077, 0600}};
    const mode_t saved = ::umask(022);
    for (const auto& c : cases) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            SCOPED_TRACE(c.umask);
            ::umask(c.umask);
            const SpoolResult result =
                spooler.submitPdf(PrintDestination::PdfFolder(), QStringLiteral("Print Window"), job,
                                  Orientation::Portrait, QStringLiteral("/docs/a.pdf"));
            ASSERT_TRUE(result.accepted) << result.message.toStdString();
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(result.outputFile).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.mode);
        }();
    }
    ::umask(saved);
}

namespace {

// A job file of a few megabytes: long enough to be sent in several pieces.
QString writeLargeJob(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("large.pdf"));
    QByteArray bytes = "%PDF-1.4\n";
    bytes += QByteArray(4 << 20, 'x');
    EXPECT_TRUE(WriteTestFile(path, bytes));
    return path;
}

// Says yes to the first `pieces` questions, then no.
KeepSending stopAfter(int pieces) {
    auto asked = std::make_shared<int>(0);
    return [asked, pieces] { return ++*asked <= pieces; };
}

} // namespace

// A stop while a copy is being sent withdraws it: no job stays queued, no file is left in the output
// folder, under a final name or any other.
TEST(SpoolerTest, StopWhileSendingLeavesNoJobAndNoFile) {
    QTemporaryDir dir;
    const QString job = writeLargeJob(dir);
    const QString output = dir.filePath(QStringLiteral("out"));
    Spooler spooler;
    spooler.setPdfOutputFolder(output);
    const SpoolResult written =
        spooler.submitPdf(PrintDestination::PdfFolder(), QStringLiteral("Print Window"), job,
                          Orientation::Portrait, QStringLiteral("doc.pdf"), stopAfter(2));
    EXPECT_FALSE(written.accepted);
    EXPECT_EQ(written.failure, SpoolFailure::Stopped);
    EXPECT_TRUE(QDir(output).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const int lastJob = LastJobId();
    const SpoolResult sent =
        spooler.submitPdf(PrintDestination::Queue(TestPrinterName()), QStringLiteral("Print Window"), job,
                          Orientation::Portrait, {}, stopAfter(2));
    EXPECT_FALSE(sent.accepted);
    EXPECT_EQ(sent.failure, SpoolFailure::Stopped);
    // The server had the start of the request: give it time to show a job if it made one.
    QThread::msleep(500);
    EXPECT_TRUE(JobsAfter(lastJob).empty());
}

// The PDF destination's file errors say so, never a print-system refusal.
TEST(SpoolerTest, PdfDestinationFileErrorsAreOutputNotWritable) {
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_TRUE(WriteTestFile(job, "%PDF-1.4 job\n"));
    const QString aFile = dir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(WriteTestFile(aFile, "not a folder"));
    for (const QString& folder : {aFile, aFile + QStringLiteral("/below")}) {
        SCOPED_TRACE(folder.toStdString());
        Spooler spooler;
        spooler.setPdfOutputFolder(folder);
        const SpoolResult result = spooler.submitPdf(
            PrintDestination::PdfFolder(), QStringLiteral("Print Window"), job, Orientation::Portrait, {});
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.failure, SpoolFailure::OutputNotWritable);
        EXPECT_TRUE(result.message.contains(aFile)) << result.message.toStdString();
    }
}

namespace {

// The job-uuid the print server keeps for a job, asked of it on a connection of the test's own.
QByteArray ServerJobUuid(int jobId) {
    const IppAnswer answer = ServerJobAttributes(jobId, "job-uuid");
    const char* uuid = ippGetString(ippFindAttribute(answer.get(), "job-uuid", IPP_TAG_URI), 0, nullptr);
    return uuid ? QByteArray(uuid) : QByteArray();
}

} // namespace

// A job is known by the uuid it was made with, whichever way its document went: the one the server keeps.
TEST(SpoolerTest, JobUuidIsTheOneTheServerKeeps) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const Spooler spooler;
    for (const Upload upload : {Upload::WithTheRequest, Upload::AfterTheJobIsMade}) {
        SCOPED_TRACE(upload == Upload::WithTheRequest ? "with the request" : "after the job is made");
        const SpoolResult sent = spooler.submitPdf(
            PrintDestination::Queue(TestPrinterName()), QStringLiteral("Print Window"),
            FixturePath(QStringLiteral("two-pages.pdf")), Orientation::Portrait, {}, {}, {}, {}, upload);
        ASSERT_TRUE(sent.accepted) << sent.message.toStdString();
        EXPECT_TRUE(sent.jobUuid.startsWith("urn:uuid:")) << sent.jobUuid.toStdString();
        EXPECT_EQ(sent.jobUuid, ServerJobUuid(sent.jobId));
    }
}
