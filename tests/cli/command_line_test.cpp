#include "program_identity.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runPrintProgram(const QStringList& arguments, const QString& pdfOutput = {},
                           const QString& cupsServer = {}, const QString& temporaryLocation = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!pdfOutput.isEmpty())
        environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), pdfOutput);
    // Without the private server the program finds no print system, never the machine's own.
    if (!cupsServer.isEmpty() || !environment.contains(QStringLiteral("CUPS_SERVER")))
        environment.insert(QStringLiteral("CUPS_SERVER"),
                           cupsServer.isEmpty() ? QStringLiteral("/nonexistent/tarnwick-no-cups.sock")
                                                : cupsServer);
    if (!temporaryLocation.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), temporaryLocation);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM), arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(CommandLineTest, UsageErrorsExitWithTwo) {
    const QString file = FixturePath(QStringLiteral("two-pages.pdf"));
    for (const QStringList& arguments :
         {QStringList{}, QStringList{QStringLiteral("--landscape")},
          QStringList{QStringLiteral("-n"), QStringLiteral("0"), file},
          QStringList{QStringLiteral("-n301"), file},
          QStringList{QStringLiteral("-n"), QStringLiteral("two"), file},
          QStringList{QStringLiteral("--colour"), file}, QStringList{file, QStringLiteral("-P")},
          QStringList{QStringLiteral("--page-timeout"), QStringLiteral("0"), file},
          QStringList{QStringLiteral("--page-timeout"), QStringLiteral("soon"), file},
          QStringList{file, QStringLiteral("--page-timeout")},
          QStringList{QStringLiteral("--quality"), QStringLiteral("best"), file},
          QStringList{QStringLiteral("--sides"), QStringLiteral("two-sided"), file},
          QStringList{QStringLiteral("--color"), QStringLiteral("grey"), file},
          QStringList{file, QStringLiteral("--color")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProgramRun run = runPrintProgram(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("usage:"))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// --help names every option the program takes, as its manual page does, and --version says the project's
// version; both end at once with 0 and print nothing else.
TEST(CommandLineTest, HelpListsEveryOptionAndVersionIsTheProjects) {
    const ProgramRun help = runPrintProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: tarnwick-print"))) << help.out.toStdString();
    // The manual page's option entries: the line after each .TP, its hyphens written \- in roff.
    QFile manual(QStringLiteral(TARNWICK_SOURCE_DIR "/man/tarnwick-print.1"));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QStringList manualLines = QString::fromUtf8(manual.readAll()).split(u'\n');
    QString manualEntries;
    for (qsizetype i = 1; i < manualLines.size(); ++i) {
        if (manualLines[i - 1] == QStringLiteral(".TP"))
            manualEntries +=
                QString(manualLines[i]).replace(QStringLiteral("\\-"), QStringLiteral("-")) + u'\n';
    }
    for (const char* option : {"-P", "-n", "--landscape", "--quality", "--sides", "--color", "--number-up",
                               "--booklet", "--page-timeout", "--wait-timeout", "--no-wait", "--json",
                               "--list-printers", "--help", "-h", "--version", "--"}) {
        SCOPED_TRACE(option);
        const QString escaped = QRegularExpression::escape(QString::fromLatin1(option));
        // Help: a line of the option list starts with it ("  -h, --help").
        const QRegularExpression listed(QStringLiteral("^  (-\\w, )?%1[\\s,]").arg(escaped),
                                        QRegularExpression::MultilineOption);
        const QRegularExpression entry(QStringLiteral("^\\.B[IR]? %1(\\s|$)|, \"? %1$").arg(escaped),
                                       QRegularExpression::MultilineOption);
        EXPECT_TRUE(help.out.contains(listed));
        EXPECT_TRUE(manualEntries.contains(entry)) << manualEntries.toStdString();
    }

    const ProgramRun version = runPrintProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("tarnwick-print " TARNWICK_VERSION "\n"));
    EXPECT_TRUE(version.err.isEmpty());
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
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 2);

    run = runPrintProgram({QStringLiteral("-P打印到PDF文件"), missing, good}, output.path());
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(missing + QStringLiteral("\t失败："))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("No such file"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], good + QStringLiteral("\t完成"));
}

// Names built to forge a second line (with a line feed, or a line separator for Unicode-aware readers), and
// a page past its time bound: one line per document on standard output, or one JSON object each with
// --json, and the time bound fails the page.
TEST(CommandLineTest, ForgedNamesStayOnTheirLineAndJsonReportsEachDocument) {
    QTemporaryDir output;
    const QString forged = QDir(output.path()).filePath(QStringLiteral("x\nfake.pdf\t完成"));
    const QString separated = QDir(output.path()).filePath(QString::fromUtf8("y\u2028fake.pdf\t完成"));
    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    const QString slow = FixturePath(QStringLiteral("hostile/slow-page.pdf"));
    // A bound far above a plain page's time on a busy machine, far below the slow page's minutes.
    const QStringList pdf{QStringLiteral("-P"), QStringLiteral("打印到PDF文件"),
                          QStringLiteral("--page-timeout"), QStringLiteral("2")};

    ProgramRun run = runPrintProgram(pdf + QStringList{forged, separated, good, slow}, output.path());
    EXPECT_EQ(run.exitCode, 1);
    // Split as Python's str.splitlines() would: at every Unicode line end.
    QStringList lines =
        run.out.split(QRegularExpression(QString::fromUtf8("[\n\r\u0085\u2028\u2029]")), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
    EXPECT_TRUE(
        lines[0].startsWith(QDir(output.path()).filePath(QStringLiteral("x\\nfake.pdf\\t完成\t失败："))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(
        QDir(output.path()).filePath(QStringLiteral("y\\xe2\\x80\\xa8fake.pdf\\t完成\t失败："))))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], good + QStringLiteral("\t完成"));
    EXPECT_TRUE(lines[3].startsWith(slow + QStringLiteral("\t失败：页面渲染超时"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("PDF 文件保存在：")));

    run = runPrintProgram(pdf + QStringList{QStringLiteral("--json"), forged, good, slow}, output.path());
    EXPECT_EQ(run.exitCode, 1);
    lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    std::vector<QJsonObject> objects;
    for (const QString& jsonLine : lines)
        objects.push_back(QJsonDocument::fromJson(jsonLine.toUtf8()).object());
    EXPECT_EQ(objects[0]["path"].toString(), forged);
    EXPECT_EQ(objects[0]["outcome"].toString(), "failed");
    EXPECT_EQ(objects[0]["reason_kind"].toString(), "cannot_open");
    EXPECT_EQ(objects[1]["outcome"].toString(), "printed");
    EXPECT_EQ(objects[1]["pages"].toInt(), 2);
    EXPECT_EQ(objects[1]["copies_accepted"].toInt(), 1);
    EXPECT_EQ(objects[2]["reason_kind"].toString(), "page_timed_out");
    EXPECT_EQ(objects[2]["pages_rendered"].toInt(), 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("PDF 文件保存在：")))
        << "the destination goes beside, not into, the JSON";
}

// A print system that cannot be reached is said to be so before the batch goes to PDF files; an empty
// printer name ends with the printer it stood for, never an empty name.
TEST(CommandLineTest, SaysWhereTheBatchWentWhenThePrintSystemIsAway) {
    QTemporaryDir output;
    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    ProgramRun run =
        runPrintProgram({good}, output.path(), QDir(output.path()).filePath(QStringLiteral("no-cups.sock")));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("打印系统未运行"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("PDF 文件保存在："))) << run.out.toStdString();

    // An empty name stands for the print system's default printer: the private server's.
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    run = runPrintProgram({QStringLiteral("-P"), QString(), good}, output.path());
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("打印机："))) << lines.last().toStdString();
    EXPECT_GT(lines.last().size(), QStringLiteral("打印机：").size());
}

// A scratch folder that cannot be made fails every document as such, before any is opened.
TEST(CommandLineTest, ScratchFolderThatCannotBeMadeFailsEachDocumentAsSuch) {
    // Root may write to /proc as far as access() tells, so it is taken, and nothing can be made in it.
    if (::access("/proc", W_OK | X_OK) != 0)
        GTEST_SKIP() << "/proc is not taken as the temporary location without write access";
    QTemporaryDir output;
    const QString good = FixturePath(QStringLiteral("two-pages.pdf"));
    const ProgramRun run =
        runPrintProgram({QStringLiteral("-P打印到PDF文件"), QStringLiteral("--json"), good, good},
                        output.path(), {}, QStringLiteral("/proc"));
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    for (const QString& line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(object["outcome"].toString(), "failed");
        EXPECT_EQ(object["reason_kind"].toString(), "scratch_folder_failed");
        EXPECT_TRUE(object["reason"].toString().startsWith(QStringLiteral("无法创建临时文件夹：")))
            << line.toStdString();
        EXPECT_EQ(object["pages"].toInt(-1), 0);
    }
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

TEST(CommandLineTest, PrintsToTheNamedPrinter) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const int lastJob = LastJobId();
    const ProgramRun run = runPrintProgram({QStringLiteral("-P"), TestPrinterName(), QStringLiteral("-n3"),
                                            FixturePath(QStringLiteral("two-pages.pdf"))});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(WaitForJobs(lastJob, 3));
    EXPECT_EQ(JobsAfter(lastJob).size(), 3u);
}

// An option the printer does not have is refused before anything prints, naming what it has; what it has
// goes with the job.
TEST(CommandLineTest, OptionsThePrinterLacksAreUsageErrorsNamingWhatItHas) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir output;
    const QString file = FixturePath(QStringLiteral("two-pages.pdf"));
    const QString duplex = qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"));
    const struct {
        QStringList arguments;
        QString says; // empty: it prints
    } cases[] = {
        {{"-P", TestPrinterName(), "--sides", "two-sided-long-edge"},
         QStringLiteral("does not support --sides two-sided-long-edge; it supports: one-sided")},
        {{"-P", duplex, "--color", "color"},
         QStringLiteral("does not support --color color; it supports: monochrome")},
        {{"-P", QStringLiteral("打印到PDF文件"), "--sides", "two-sided-short-edge"},
         QStringLiteral("does not support --sides two-sided-short-edge; it supports: one-sided")},
        {{"-P", duplex, "--sides", "two-sided-short-edge", "--color", "monochrome", "--quality", "standard"},
         {}},
        {{"-P", QStringLiteral("打印到PDF文件"), "--sides", "one-sided", "--color", "monochrome"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ProgramRun run = runPrintProgram(c.arguments + QStringList{file}, output.path());
        if (c.says.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

// Standard error quotes MuPDF, which quotes the document's name: it is escaped as standard output is, so a
// name holding a line feed, a tab and terminal controls forges no line there and drives no terminal.
TEST(CommandLineTest, StandardErrorIsEscapedAsStandardOutputIs) {
    QTemporaryDir dir;
    QTemporaryDir output;
    const QString forged = dir.path() + QStringLiteral("/x\n/a.pdf\t完成\x1b]0;title\x07.pdf");
    const ProgramRun run =
        runPrintProgram({QStringLiteral("-P"), QStringLiteral("打印到PDF文件"), forged}, output.path());
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("\\n/a.pdf\\t完成\\x1b]0;title\\x07.pdf")))
        << run.err.toStdString();
    for (const QString& line : run.err.split(u'\n'))
        EXPECT_FALSE(line.contains(u'\t') || line.contains(QChar(0x1b)) ||
                     line.startsWith(QStringLiteral("/a.pdf")))
            << line.toStdString();
}

namespace {

// Every exit status but the signals' (SignalStopTest), the unconfirmed one (ForgetfulServer) and the last
// resort's, each from the outcome it stands for; the line says the same.
struct ExitCase {
    const char* name;
    QStringList arguments; // before the document
    const char* document;
    int exitCode;
    const char* line; // the document's line after its tab, up to the first "："
};

void PrintTo(const ExitCase& exitCase, std::ostream* out) {
    *out << exitCase.name;
}

class ExitStatusTest : public testing::TestWithParam<ExitCase> {
protected:
    void SetUp() override {
        if (!PrintServerAvailable())
            GTEST_SKIP() << "no private print server";
        // Stalled holds its jobs: they wait at the printer.
        ASSERT_TRUE(RunServerTool(QStringLiteral("cupsdisable"), {StalledPrinterName()}));
    }
    void TearDown() override {
        RunServerTool(QStringLiteral("cancel"), {QStringLiteral("-a"), StalledPrinterName()});
        RunServerTool(QStringLiteral("cupsenable"), {StalledPrinterName()});
    }
};

} // namespace

TEST_P(ExitStatusTest, SaysWhatBecameOfTheDocuments) {
    const ExitCase& c = GetParam();
    // The rows name the server's queues as they are called by default; this process's own stand in.
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^Office$")), TestPrinterName());
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^Stalled$")), StalledPrinterName());
    const ProgramRun run =
        runPrintProgram(arguments + QStringList{FixturePath(QString::fromUtf8(c.document))});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
    const QString line = run.out.section(u'\n', 0, 0);
    EXPECT_EQ(line.section(u'\t', 1).section(QStringLiteral("："), 0, 0), QString::fromUtf8(c.line))
        << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitStatusTest,
    testing::Values(
        ExitCase{"printed", {QStringLiteral("-P"), QStringLiteral("Office")}, "two-pages.pdf", 0, "完成"},
        ExitCase{"handedOverWithoutWaiting",
                 {QStringLiteral("-P"), QStringLiteral("Stalled"), QStringLiteral("--no-wait")},
                 "two-pages.pdf",
                 0,
                 "已送出"},
        ExitCase{"failed", {QStringLiteral("-P"), QStringLiteral("Office")}, "random.pdf", 1, "失败"},
        // Its page 2 cannot be drawn: page 1 printed, and the document is a failure all the same.
        ExitCase{"partlyPrinted",
                 {QStringLiteral("-P"), QStringLiteral("Office")},
                 "broken-second-page.pdf",
                 1,
                 "部分打印"},
        ExitCase{"jobsStillWaiting",
                 {QStringLiteral("-P"), QStringLiteral("Stalled"), QStringLiteral("--wait-timeout"),
                  QStringLiteral("1")},
                 "two-pages.pdf",
                 3,
                 "等待打印机"}),
    [](const testing::TestParamInfo<ExitCase>& param) { return std::string(param.param.name); });

// A document whose page 2 cannot be drawn: its line names what printed and what failed, and the JSON holds
// both as page numbers (a printed one its pages); --no-wait confirms nothing, so nothing reads printed.
TEST(CommandLineTest, APartlyPrintedDocumentNamesItsPages) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const QString document = FixturePath(QStringLiteral("broken-second-page.pdf"));
    const QStringList office{QStringLiteral("-P"), TestPrinterName()};
    ProgramRun run = runPrintProgram(office + QStringList{document});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        run.out.startsWith(document + QStringLiteral("\t部分打印：第 1 页已打印，第 2 至 3 页失败：")))
        << run.out.toStdString();

    const QString whole = FixturePath(QStringLiteral("three-pages.pdf"));
    const struct {
        const char* name;
        QString document;
        QStringList arguments;
        int exitCode;
        const char* outcome;
        QJsonArray printed;
        QJsonArray failed;
        int copiesAccepted = 1;
    } cases[] = {
        {"followed", document, {}, 1, "partly_printed", {1}, {2, 3}},
        {"not followed", document, {QStringLiteral("--no-wait")}, 1, "failed", {}, {2, 3}},
        {"the first chosen page fails",
         document,
         {QStringLiteral("--pages"), QStringLiteral("2-3")},
         1,
         "failed",
         {},
         {2, 3},
         0},
        {"chosen pages of a whole document",
         whole,
         {QStringLiteral("--pages"), QStringLiteral("3,1")},
         0,
         "printed",
         {1, 3},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run = runPrintProgram(office + c.arguments + QStringList{QStringLiteral("--json"), c.document});
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QJsonObject object = QJsonDocument::fromJson(run.out.section(u'\n', 0, 0).toUtf8()).object();
        EXPECT_EQ(object["outcome"].toString(), c.outcome) << run.out.toStdString();
        EXPECT_EQ(object["printed_pages"].toArray(), c.printed);
        EXPECT_EQ(object["failed_pages"].toArray(), c.failed);
        EXPECT_EQ(object["copies_accepted"].toInt(), c.copiesAccepted);
    }
}

#endif

// Batches started at the same moment share the temporary folder: none takes another's scratch folder for
// a left one, and none leaves its own behind.
TEST(CommandLineTest, ConcurrentBatchesShareTheTemporaryFolder) {
    QTemporaryDir temporary;
    QTemporaryDir output;
    const QString document = FixturePath(QStringLiteral("two-pages.pdf"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), output.path());
    environment.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/tarnwick-no-cups.sock"));
    constexpr int kRounds = 6;
    constexpr int kAtOnce = 4;
    QStringList failures;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < kAtOnce; ++i) {
            auto& run = runs.emplace_back(std::make_unique<QProcess>());
            run->setProcessEnvironment(environment);
            run->start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                       {QStringLiteral("-P打印到PDF文件"), document, document});
        }
        for (auto& run : runs) {
            if (!run->waitForFinished(120000) || run->exitStatus() != QProcess::NormalExit ||
                run->exitCode() != 0)
                failures << QString::fromUtf8(run->readAllStandardOutput() + run->readAllStandardError());
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << kRounds * kAtOnce << " failed, first:\n"
                                    << failures.value(0).toStdString();
    EXPECT_TRUE(QDir(temporary.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files).size(), kRounds * kAtOnce * 2);
}
