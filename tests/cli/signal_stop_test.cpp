// tarnwick-print run as a real process and sent signals mid-batch.
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/print_support/stalling_servers.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

// Sheets being made in the scratch folder under the temporary location (each document has a folder of
// its own in it).
bool RenderingUnderWay(const QString& temporaryLocation) {
    QDirIterator sheets(temporaryLocation, {QStringLiteral("*.png")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
    return sheets.hasNext();
}

QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The private print server's scheduler frozen (SIGSTOP) while this lives: connections to it complete and are
// never answered.
class FrozenPrintServer {
public:
    FrozenPrintServer() {
        QFile file(PrintServerRoot() + QStringLiteral("/run/cupsd.pid"));
        if (file.open(QIODevice::ReadOnly))
            m_pid = file.readAll().trimmed().toInt();
        if (m_pid > 0)
            ::kill(m_pid, SIGSTOP);
    }
    ~FrozenPrintServer() {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }
    FrozenPrintServer(const FrozenPrintServer&) = delete;
    FrozenPrintServer& operator=(const FrozenPrintServer&) = delete;

    bool frozen() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
};

} // namespace

namespace {

struct SignalCase {
    const char* name;
    int signalNumber;
    bool toPrinter;
    bool json = false;
};

class SignalStop : public testing::TestWithParam<SignalCase> {};

} // namespace

// INT, TERM and HUP in the middle of a batch end the program through its normal path: the batch stops,
// the scratch folder goes, and every job or file that exists is whole. Every document still gets its line
// (or JSON object): the one the stop cut short says how far it got, the one never reached says it stopped.
TEST_P(SignalStop, TerminationSignalsStopTheBatchCleanly) {
    const QString sixty = FixturePath(QStringLiteral("sixty-pages.pdf"));
    const QString two = FixturePath(QStringLiteral("two-pages.pdf"));
    const SignalCase& c = GetParam();
    if (c.toPrinter && !PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    const int lastJob = c.toPrinter ? LastJobId() : 0;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporaryLocation.path());
    environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), output.path());
    process.setProcessEnvironment(environment);
    const QString printer = c.toPrinter ? TestPrinterName() : QStringLiteral("打印到PDF文件");
    // The stop lands in the first document; at most the second renders beside it, the third never starts.
    const QStringList documents = {sixty, sixty, two};
    QStringList arguments = {QStringLiteral("-P"), printer, QStringLiteral("-n"), QStringLiteral("2")};
    if (c.json)
        arguments << QStringLiteral("--json");
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM), arguments + documents);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return RenderingUnderWay(temporaryLocation.path()); }, 120000));
    ::kill(pid_t(process.processId()), c.signalNumber);
    ASSERT_TRUE(process.waitForFinished(60000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + c.signalNumber);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), documents.size() + (c.json ? 0 : 1)) << lines.join(u'\n').toStdString();
    for (qsizetype i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(i);
        if (c.json) {
            const QJsonObject object = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            EXPECT_EQ(object["path"].toString(), documents[i]);
            EXPECT_EQ(object["outcome"].toString(), "stopped");
            EXPECT_EQ(object["reason_kind"].toString(), "stopped");
        } else {
            EXPECT_TRUE(lines[i].startsWith(documents[i] + QStringLiteral("\t已停止")))
                << lines[i].toStdString();
        }
    }
    if (!c.json) {
        EXPECT_TRUE(lines[0].startsWith(sixty + QStringLiteral("\t已停止：已处理 ")))
            << lines[0].toStdString();
        EXPECT_EQ(lines[2], two + QStringLiteral("\t已停止"));
    }
    EXPECT_EQ(Everything(temporaryLocation.path()), QStringList());
    // Whatever was finished before the signal is whole; nothing else is there.
    for (const QString& name : Everything(output.path())) {
        EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")) && !name.startsWith(QLatin1Char('.')))
            << name.toStdString();
        EXPECT_EQ(InspectPdf(QDir(output.path()).filePath(name), 0).size(), 60u) << name.toStdString();
    }
    if (c.toPrinter) {
        QThread::msleep(500);
        for (const ServerJob& job : JobsAfter(lastJob))
            EXPECT_EQ(InspectPdf(SentDocument(job.id), 0).size(), 60u) << job.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStop,
                         testing::Values(SignalCase{"SigintPdfDestination", SIGINT, false},
                                         SignalCase{"SigtermPdfDestination", SIGTERM, false},
                                         SignalCase{"SigtermPdfDestinationJson", SIGTERM, false, true},
                                         SignalCase{"SighupPdfDestination", SIGHUP, false},
                                         SignalCase{"SigtermPrinter", SIGTERM, true}),
                         [](const testing::TestParamInfo<SignalCase>& row) {
                             return std::string(row.param.name);
                         });

namespace {

enum class FreezeAt { Lookup, Render, Sending };

struct FreezeCase {
    const char* name;
    FreezeAt freezeAt;
};

class FrozenServerStop : public testing::TestWithParam<FreezeCase> {};

} // namespace

// A print server that stops answering never holds up a stop: whether it froze before the printer was looked
// up, while the document rendered, or while copies were being sent, SIGTERM ends the program within two
// seconds and the document reads as stopped, not as a broken connection.
TEST_P(FrozenServerStop, FrozenPrintServerDoesNotHoldUpAStop) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const FreezeCase& c = GetParam();
    const QString sixty = FixturePath(QStringLiteral("sixty-pages.pdf"));
    const QString onePage = FixturePath(QStringLiteral("two-pages.pdf"));
    QTemporaryDir temporaryLocation;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporaryLocation.path());
    process.setProcessEnvironment(environment);
    std::unique_ptr<FrozenPrintServer>
        frozen; // a pointer: GCC cannot follow an optional through the branches below
    if (c.freezeAt == FreezeAt::Lookup)
        frozen = std::make_unique<FrozenPrintServer>();
    const QString document = c.freezeAt == FreezeAt::Sending ? onePage : sixty;
    process.start(
        QStringLiteral(TARNWICK_PRINT_PROGRAM),
        {QStringLiteral("-P"), TestPrinterName(), QStringLiteral("-n"), QStringLiteral("50"), document});
    ASSERT_TRUE(process.waitForStarted());
    if (c.freezeAt == FreezeAt::Render) {
        ASSERT_TRUE(WaitFor([&] { return RenderingUnderWay(temporaryLocation.path()); }, 120000));
        frozen = std::make_unique<FrozenPrintServer>();
    } else if (c.freezeAt == FreezeAt::Sending) {
        // Copies of a small document go out many a second: freeze among them.
        QThread::msleep(300);
        frozen = std::make_unique<FrozenPrintServer>();
    }
    ASSERT_TRUE(frozen->frozen());
    QThread::msleep(800); // the program now waits on the frozen server, or soon will
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(30000);
    const qint64 took = sinceSignal.elapsed();
    frozen.reset();
    ASSERT_TRUE(ended);
    EXPECT_LE(took, 2500) << "the stop took " << took << " ms";
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Copies the frozen server took may still print: withdrawing them could not be confirmed.
    if (c.freezeAt == FreezeAt::Sending)
        EXPECT_TRUE(out.contains(QStringLiteral("已停止")) || out.contains(QStringLiteral("未确认")))
            << out.toStdString();
    else
        EXPECT_TRUE(out.contains(QStringLiteral("已停止"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("完成"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("连接"))) << out.toStdString();
    EXPECT_EQ(Everything(temporaryLocation.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Moments, FrozenServerStop,
                         testing::Values(FreezeCase{"AtThePrinterLookup", FreezeAt::Lookup},
                                         FreezeCase{"WhileRendering", FreezeAt::Render},
                                         FreezeCase{"WhileSendingCopies", FreezeAt::Sending}),
                         [](const testing::TestParamInfo<FreezeCase>& row) {
                             return std::string(row.param.name);
                         });

// A reader that goes away early does not end the batch: every document still prints.
TEST(SignalStopTest, ClosedStandardOutputDoesNotStopTheBatch) {
    QTemporaryDir output;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), output.path());
    process.setProcessEnvironment(environment);
    // `true` reads nothing and is gone before the first line: that line's write meets a closed pipe.
    process.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}"),
                   QStringLiteral(TARNWICK_PRINT_PROGRAM), QStringLiteral("-P"),
                   QStringLiteral("打印到PDF文件"), FixturePath(QStringLiteral("two-pages.pdf")),
                   FixturePath(QStringLiteral("two-pages.xps"))});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 2);
}

namespace {

QProcess* StartAgainst(QProcess& process, const QByteArray& server, const QString& pdfOutput,
                       const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromUtf8(server));
    environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), pdfOutput);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM), arguments);
    return &process;
}

} // namespace

// A signal while the program still asks the print system for its default printer (a server that keeps the
// connection busy without answering) ends it within the bound, and every document gets its line.
TEST(SignalStopTest, SignalDuringTheFirstLookupGivesEveryDocumentItsLine) {
    TricklingServer server;
    QTemporaryDir output;
    QProcess process;
    StartAgainst(
        process, server.address(), output.path(),
        {FixturePath(QStringLiteral("two-pages.pdf")), FixturePath(QStringLiteral("two-pages.xps"))});
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(800);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_LE(sinceSignal.elapsed(), 2500);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("two-pages.pdf\t已停止"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("two-pages.xps\t已停止"))) << lines[1].toStdString();
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

// A print system that takes connections and never answers is no reason to print elsewhere: with no printer
// named, the documents fail saying so, and no PDF file is written.
TEST(SignalStopTest, PrintSystemThatDoesNotAnswerFailsInsteadOfWritingFiles) {
    SilentServer server;
    QTemporaryDir output;
    QProcess process;
    StartAgainst(process, server.address(), output.path(), {FixturePath(QStringLiteral("two-pages.pdf"))});
    ASSERT_TRUE(process.waitForFinished(150000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("没有应答"))) << err.toStdString();
    EXPECT_TRUE(out.section(u'\n', 0, 0).contains(QStringLiteral("\t失败："))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("PDF 文件保存在"))) << out.toStdString();
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

#endif
