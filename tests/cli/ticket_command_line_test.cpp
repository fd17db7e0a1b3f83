// tarnwick-print's tickets: --pages, --reverse, --media, --tray, --number-up, --booklet and --batch FILE,
// each checked against the queue before anything prints.

#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

// A queue that the tests below count on for A3 and B5 paper and for tray-1 and tray-2. The
// environment variable overrides the name, so the suite can run against a differently named queue.
QString widePrinter() {
    return qEnvironmentVariable("TARNWICK_TEST_WIDE_PRINTER", QStringLiteral("Wide"));
}

// What a run left behind. The default exit code of -1 matches neither 0 nor 2, the codes the tests
// expect, so a run that never ended normally fails their checks.
struct ProgramResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output streams. A run past three minutes returns
// the default result, and the QProcess destructor then kills the program; a crash also reads as
// -1, whatever code the system reported.
ProgramResult print(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM), arguments);
    if (!process.waitForFinished(180000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The number of jobs the server has ever had for a queue.
int jobCount(const QString& queue) {
    // Opens a fresh connection for this count; -1 stands for no connection, which can't be
    // mistaken for an empty queue's 0.
    const TestServerConnection server = ConnectToTestServer();
    if (!server)
        return -1;
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and CUPS_WHICHJOBS_ALL includes finished ones. Without
    // the latter, a job that printed quickly would be gone from the count before it was compared.
    const int count = cupsGetJobs2(server.get(), &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

// The QFile closes as the function returns, so the text is on disk before the program is started
// on it. The folder must outlive that run, since QTemporaryDir deletes its contents when
// destroyed.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& text) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// One object per non-empty line of output. A line that is not a JSON object still adds an empty
// object, so the vector's size counts the lines printed and stray text upsets the tests' size
// checks.
std::vector<QJsonObject> jsonLines(const QString& out) {
    std::vector<QJsonObject> objects;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        objects.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// The pages of the job documents sent for these jobs, as the print server keeps them.
std::vector<QSizeF> sentPages(const QJsonObject& report) {
    std::vector<QSizeF> pages;
    // Pages add up across jobs, in the order the report lists them: two jobs that each hold a
    // three-page document give six entries.
    for (const QJsonValue job : report.value(QStringLiteral("job_ids")).toArray())
        for (const InspectedPage& page : InspectPdf(SentDocument(job.toInt()), 0))
            pages.push_back(page.shown);
    return pages;
}

// Sizes are in points, with less than 2 points of slack a side for rounding. Width and height are
// compared separately, so a page turned on its side does not match.
bool near(QSizeF a, double width, double height) {
    return std::abs(a.width() - width) < 2 && std::abs(a.height() - height) < 2;
}

} // namespace

// A batch file with a ticket a line, as CSV with a header and as JSON lines: each document prints as its line
// says, fields left empty or out as the command line says.
TEST(TicketCommandLineTest, BatchFileLinesPrintWithTheirOwnTickets) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir folder;
    const QString two = FixturePath(QStringLiteral("two-pages.pdf"));
    const QString twelve = FixturePath(QStringLiteral("twelve-pages.pdf"));
    const QString mixed = FixturePath(QStringLiteral("mixed-sizes.pdf"));
    // The first row gives just the path and leaves the other five fields empty. In the second, the
    // quotes keep the comma in "2-3, 12" inside the pages field instead of starting a new one.
    const QString csv = writeFile(folder, QStringLiteral("batch.csv"),
                                  "path,copies,pages,media,tray,quality\n" + two.toUtf8() + ",,,,,\n\"" +
                                      twelve.toUtf8() + "\",2,\"2-3, 12\",iso_b5_176x250mm,tray-2,fine\n");
    // The blank line between the two objects must not count as a document: the run below expects
    // three reports, two from here and one from the command line.
    const QString json =
        writeFile(folder, QStringLiteral("batch.jsonl"),
                  "{\"path\":\"" + mixed.toUtf8() + "\",\"media\":\"by-page-size\",\"pages\":\"3-4\"}\n\n" +
                      "{\"path\":\"" + twelve.toUtf8() +
                      "\",\"pages\":\"even\",\"copies\":1,\"sides\":\"one-sided\"}\n");
    // A3 on the command line is the fallback for the first row; the second row's B5 has to win
    // over it.
    const ProgramResult run =
        print({QStringLiteral("-P"), widePrinter(), QStringLiteral("--json"), QStringLiteral("--media"),
               QStringLiteral("iso_a3_297x420mm"), QStringLiteral("--batch"), csv});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    std::vector<QJsonObject> reports = jsonLines(run.out);
    ASSERT_EQ(reports.size(), 2u) << run.out.toStdString();
    // The command line's paper for the line that leaves it empty.
    std::vector<QSizeF> pages = sentPages(reports[0]);
    ASSERT_EQ(pages.size(), 2u);
    // A3 in points: 297 mm / 25.4 * 72 = 841.89, and 420 mm gives 1190.55.
    EXPECT_TRUE(near(pages[0], 841.89, 1190.55));
    // The two copies go out as two jobs, which is why the page count below is 3 * 2 = 6.
    EXPECT_EQ(reports[1].value(QStringLiteral("job_ids")).toArray().size(), 2);
    pages = sentPages(reports[1]);
    ASSERT_EQ(pages.size(), 6u) << "pages 2, 3 and 12, twice";
    // B5 from the row's own media field: 176 by 250 mm is 498.9 by 708.66 points.
    EXPECT_TRUE(near(pages[0], 498.9, 708.66));
    // Page index 2 is the third page of the first job's document. Pages 2, 3 and 12 were chosen,
    // so it must carry the text of the original page 12.
    EXPECT_EQ(
        PageText(SentDocument(reports[1].value(QStringLiteral("job_ids")).toArray()[0].toInt()), 2).trimmed(),
        QStringLiteral("Page 12"));

    // The plain file is given after --batch on purpose, so the order of the reports shows that
    // position among the arguments does not matter.
    const ProgramResult second = print({QStringLiteral("-P"), widePrinter(), QStringLiteral("--json"),
                                        QStringLiteral("--batch"), json, two});
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    reports = jsonLines(second.out);
    ASSERT_EQ(reports.size(), 3u) << second.out.toStdString();
    // Files named on the command line come first, with the command line's ticket.
    EXPECT_EQ(sentPages(reports[0]).size(), 2u);
    // The A3 page and the Letter page of the mixed document, each a job on its own paper.
    EXPECT_EQ(reports[1].value(QStringLiteral("job_ids")).toArray().size(), 2);
    // Two jobs with the same two-page document give four entries; the first two, checked below,
    // are the A3 and Letter pages of the first job.
    pages = sentPages(reports[1]);
    ASSERT_EQ(pages.size(), 4u) << "each job carries the whole job document; page-ranges picks its run";
    EXPECT_TRUE(near(pages[0], 841.89, 1190.55));
    EXPECT_TRUE(near(pages[1], 612, 792));
    // Even pages of twelve are 2, 4, 6, 8, 10 and 12: six pages, sent once.
    EXPECT_EQ(sentPages(reports[2]).size(), 6u);
}

// A ticket the queue cannot honour, on the command line or on any line of a batch file, is a usage error
// naming what the queue offers, and nothing prints; so is text that is no ticket.
// Pages a side from the command line and from a batch file's column; a booklet from the command line.
TEST(TicketCommandLineTest, NumberUpAndBookletReachTheJob) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir folder;
    const QString twelve = FixturePath(QStringLiteral("twelve-pages.pdf"));
    const QString nine =
        writeFile(folder, QStringLiteral("nine.csv"), "path,number-up\n" + twelve.toUtf8() + ",9\n");
    const QString duplex = qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"));
    // The sides expected from twelve pages: four a side fill 12 / 4 = 3, nine a side need 2 with
    // the second partly filled, and a booklet puts two on a side for 6. The booklet goes to the
    // duplex queue because it needs two-sided printing.
    const struct {
        const char* name;
        QStringList arguments;
        int sides;
    } cases[] = {
        {"--number-up 4",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--number-up"), QStringLiteral("4"), twelve},
         3},
        {"a batch file's number-up",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--batch"), nine},
         2},
        {"--booklet", {QStringLiteral("-P"), duplex, QStringLiteral("--booklet"), twelve}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult run = print(QStringList{QStringLiteral("--json")} + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const std::vector<QJsonObject> reports = jsonLines(run.out);
        // An assertion rather than an expectation, since reports[0] is read next; a failure here
        // ends the whole test, later cases included.
        ASSERT_EQ(reports.size(), 1u) << run.out.toStdString();
        EXPECT_EQ(sentPages(reports[0]).size(), size_t(c.sides));
    }
}

// Runs bad tickets one at a time and compares the job counts of both queues before and after, so a
// job that slipped through to either one shows up.
TEST(TicketCommandLineTest, TicketsTheQueueCannotHonourPrintNothing) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir folder;
    const QString two = FixturePath(QStringLiteral("two-pages.pdf"));
    // The first row is printable and the second is not. Unchanged job counts therefore show that
    // the whole batch is checked before its first document is sent.
    const QString lastLineOnlyA3 =
        writeFile(folder, QStringLiteral("a3.csv"),
                  "path,media\n" + two.toUtf8() + ",\n" + two.toUtf8() + ",iso_a3_297x420mm\n");
    const QString unknownColumn = writeFile(folder, QStringLiteral("column.csv"), "path,colour\nx.pdf,red\n");
    const QString badCopies = writeFile(folder, QStringLiteral("copies.jsonl"),
                                        "{\"path\":\"x.pdf\"}\n{\"path\":\"x.pdf\",\"copies\":0}\n");
    const struct {
        const char* name;
        QStringList arguments;
        QString says;
    } cases[] = {
        {"paper the queue lacks",
         {QStringLiteral("-P"), TestPrinterName(), QStringLiteral("--media"),
          QStringLiteral("iso_a3_297x420mm"), two},
         QStringLiteral("it supports: ")},
        {"a tray the queue lacks",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--tray"), QStringLiteral("tray-9"), two},
         QStringLiteral("it supports: tray-1, tray-2")},
        {"the last line of a batch file",
         {QStringLiteral("-P"), TestPrinterName(), QStringLiteral("--batch"), lastLineOnlyA3},
         QStringLiteral("--media iso_a3_297x420mm")},
        {"pages that are no range",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--pages"), QStringLiteral("1-2,x"), two},
         QStringLiteral("页码“x”无效")},
        {"an unknown column",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--batch"), unknownColumn},
         QStringLiteral("line 1: unknown column \"colour\"")},
        {"a booklet on a one-sided queue",
         {QStringLiteral("-P"), TestPrinterName(), QStringLiteral("--booklet"), two},
         QStringLiteral("cannot print --booklet: it needs two-sided-short-edge printing")},
        {"pages a side that are no choice",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--number-up"), QStringLiteral("3"), two},
         QStringLiteral("--number-up takes 1, 2, 4, 6, 9 or 16 pages a side, not \"3\"")},
        {"copies out of range on line 2",
         {QStringLiteral("-P"), widePrinter(), QStringLiteral("--batch"), badCopies},
         QStringLiteral("line 2: copies must be")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted afresh for each case, so a job let through by one case is not blamed on the
        // next. Anything else printing to these queues meanwhile would upset the comparison.
        const int officeJobs = jobCount(TestPrinterName()), wideJobs = jobCount(widePrinter());
        const ProgramResult run = print(c.arguments);
        // Exit code 2 marks a usage error, and the message goes to standard error; standard output
        // stays empty because no document got as far as a report.
        EXPECT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(jobCount(TestPrinterName()), officeJobs);
        EXPECT_EQ(jobCount(widePrinter()), wideJobs);
    }
}

#endif
