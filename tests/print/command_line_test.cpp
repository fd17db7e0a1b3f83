/*
 * Runs the print program as a separate process and checks what a shell user meets: exit codes, the
 * usage text and the report lines. Each test hands its arguments to one helper, which returns the
 * exit code and both output streams for comparison. PDF output is steered into a temporary
 * directory through an environment variable, so the files can be counted. Without
 * TARNWICK_PRINT_PROGRAM defined, no test here is built.
 */
#include "print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

struct ProgramRun {
    // Stays -1 when the program did not start, finish in time or exit normally, so it matches none
    // of the codes expected below.
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runPrintProgram(const QStringList& arguments, const QString& pdfOutput = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!pdfOutput.isEmpty())
        environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), pdfOutput);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM), arguments);
    // False after two minutes, and also when the program could not be started.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(CommandLineTest, UsageErrorsExitWithTwo) {
    const QString file = FixturePath(QStringLiteral("two-pages.pdf"));
    // No arguments, an option without a file, a count of zero, a count of 301, a count that is no
    // number, an unknown option, and -P with its value left off.
    for (const QStringList& arguments :
         {QStringList{}, QStringList{QStringLiteral("--landscape")},
          QStringList{QStringLiteral("-n"), QStringLiteral("0"), file},
          QStringList{QStringLiteral("-n301"), file},
          QStringList{QStringLiteral("-n"), QStringLiteral("two"), file},
          QStringList{QStringLiteral("--colour"), file}, QStringList{file, QStringLiteral("-P")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProgramRun run = runPrintProgram(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage:"))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(CommandLineTest, ListsThePrintersThenThePdfDestination) {
    const ProgramRun run = runPrintProgram({QStringLiteral("--list-printers")});
    EXPECT_EQ(run.exitCode, 0);
    QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("打印到PDF文件"));
    if (PrintServerAvailable()) {
        EXPECT_TRUE(lines.contains(TestPrinterName()));
    }
}

// One line per document, in order, with its outcome; 0 only when every document printed. Copies are
// counted in files of the PDF destination.
TEST(CommandLineTest, ReportsEachDocumentAndExitsWithTheBatchResult) {
    QTemporaryDir output;
    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    const QString missing = QDir(output.path()).filePath(QStringLiteral("missing.pdf"));

    ProgramRun run =
        runPrintProgram({QStringLiteral("-P"), QStringLiteral("打印到PDF文件"), QStringLiteral("-n"),
                         QStringLiteral("2"), QStringLiteral("--landscape"), good},
                        output.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(good + QStringLiteral("\t完成\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(output.path())) << "says where the files went";
    // Two copies make two files; counted before the second run, which is pointed at the same
    // directory.
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 2);

    // The missing file comes first, to show that a failure neither stops the next document nor is
    // hidden by its success.
    run = runPrintProgram({QStringLiteral("-P打印到PDF文件"), missing, good}, output.path());
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // At least two, since other lines may follow the reports; the indexing below needs both.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(missing + QStringLiteral("\t失败："))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("No such file"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], good + QStringLiteral("\t完成"));
}

TEST(CommandLineTest, PrintsToTheNamedPrinter) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    // Taken before the run, so that jobs left by earlier tests are not counted.
    const int lastJob = LastJobId();
    const ProgramRun run = runPrintProgram({QStringLiteral("-P"), TestPrinterName(), QStringLiteral("-n3"),
                                            FixturePath(QStringLiteral("two-pages.pdf"))});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(WaitForJobs(lastJob, 3));
    EXPECT_EQ(JobsAfter(lastJob).size(), 3u);
}

#endif
