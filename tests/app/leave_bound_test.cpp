// Leaving a real window process in the middle of a batch ends it within the leave bound whatever the print
// server does (stalled with SIGSTOP at each phase, killed, or a port that never answers), gives up the
// single-instance lock first, and leaves no job or PDF file half made.
#include "platform/last_resort_exit.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "window_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// The bound is CTarnwickDlg::kLeaveBound (2 s); a loaded machine gets the rest.
constexpr int kEndLimitMs = 5000;
// Generous: only reached when something is broken.
constexpr int kPhaseTimeoutMs = 240000;

enum class Server { Shared, Own, NeverAnswers };
enum class Moment { Lookup, Rendering, Upload };
enum class Fault { None, Stall, Kill };

struct Row {
    const char* name;
    Server server;
    Moment moment; // when the fault comes, and when the program is left
    Fault fault;
    bool pdfDestination = false;
};

// The print server's process stopped with SIGSTOP while this lives.
class Frozen {
public:
    explicit Frozen(pid_t pid) : m_pid(pid) { ::kill(m_pid, SIGSTOP); }
    ~Frozen() { ::kill(m_pid, SIGCONT); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    pid_t m_pid;
};

// A print server of the test's own, to be killed without harm to the one every test shares.
class OwnPrintServer {
public:
    OwnPrintServer() {
        // A port picked free can be taken before the server binds it on a busy machine: try again.
        for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
            if (attempt > 0)
                Script(QStringLiteral("stop"));
            m_ready = Script(QStringLiteral("start"));
        }
        QFile env(m_root.filePath(QStringLiteral("env")));
        if (m_ready && env.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : env.readAll().split('\n')) {
                if (line.startsWith("export CUPS_SERVER="))
                    m_address = QString::fromUtf8(line.mid(int(qstrlen("export CUPS_SERVER="))));
            }
        }
    }
    ~OwnPrintServer() { Script(QStringLiteral("stop")); }
    OwnPrintServer(const OwnPrintServer&) = delete;
    OwnPrintServer& operator=(const OwnPrintServer&) = delete;

    bool ready() const { return m_ready && !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString root() const { return m_root.path(); }

private:
    bool Script(const QString& command) {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral("bash"), {QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/print-server.sh"),
                                              command, m_root.path()});
        return script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }

    QTemporaryDir m_root;
    bool m_ready = false;
    QString m_address;
};

pid_t CupsdPid(const QString& serverRoot) {
    QFile file(QDir(serverRoot).filePath(QStringLiteral("run/cupsd.pid")));
    return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
}

// Documents the server has begun to receive: the spool holds d<job>-001 from the first byte on.
QStringList SpooledDocuments(const QString& serverRoot) {
    return QDir(QDir(serverRoot).filePath(QStringLiteral("spool")))
        .entryList({QStringLiteral("d*")}, QDir::Files);
}

struct JobState {
    int id;
    ipp_jstate_t state;
};

std::vector<JobState> JobsAfter(int afterId) {
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, TestPrinterName().toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<JobState> found;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id > afterId)
            found.push_back({jobs[i].id, jobs[i].state});
    }
    cupsFreeJobs(count, jobs);
    return found;
}

int LastJobId() {
    int last = 0;
    for (const JobState& job : JobsAfter(0))
        last = std::max(last, job.id);
    return last;
}

// A PDF file that was written to its end.
bool WholePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8)
        return false;
    file.seek(std::max<qint64>(0, file.size() - 1024));
    return file.readAll().contains("%%EOF");
}

QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A status of the list showing page `atLeast` or later of a document done.
bool PagesDone(const QStringList& fields, int atLeast) {
    for (const QString& field : fields.mid(1)) {
        if (field.startsWith(QStringLiteral("正在处理 ")) &&
            field.mid(5).section(QLatin1Char('/'), 0, 0).toInt() >= atLeast)
            return true;
    }
    return false;
}

// gtest names a failing row by this.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class LeaveBound : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(LeaveBound, LeavingMidBatchEndsTheProcessWithinTheBound) {
    const Row& row = GetParam();
    if (row.server == Server::Shared && !PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir work;
    const QString runtime = work.filePath(QStringLiteral("run"));
    const QString scratch = work.filePath(QStringLiteral("tmp"));
    const QString output = work.filePath(QStringLiteral("out"));
    MakeRuntimeFolder(runtime);
    QDir().mkpath(scratch);
    QDir().mkpath(output);

    std::optional<OwnPrintServer> own;
    QTcpServer silent; // accepts connections (the system does) and never answers
    QString address = qEnvironmentVariable("CUPS_SERVER");
    QString serverRoot = PrintServerRoot();
    if (row.server == Server::Own) {
        own.emplace();
        ASSERT_TRUE(own->ready());
        address = own->address();
        serverRoot = own->root();
    } else if (row.server == Server::NeverAnswers) {
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        silent.pauseAccepting();
        address = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
        serverRoot.clear();
    }
    const int lastJob = row.server == Server::Shared ? LastJobId() : 0;
    const QStringList spooledBefore = serverRoot.isEmpty() ? QStringList() : SpooledDocuments(serverRoot);

    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), scratch);
    env.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), output);
    env.insert(QStringLiteral("CUPS_SERVER"), address);
    WindowProcess window({FixturePath("twelve-pages.pdf"), FixturePath("sixty-pages.pdf")}, env);
    ASSERT_FALSE(window.waitFor(QStringLiteral("window"), 30000).isEmpty());

    std::optional<Frozen> frozen;
    const pid_t cupsd = serverRoot.isEmpty() ? 0 : CupsdPid(serverRoot);
    const auto fault = [&] {
        if (row.fault == Fault::Stall)
            frozen.emplace(cupsd);
        else if (row.fault == Fault::Kill)
            ::kill(cupsd, SIGKILL);
    };
    if (row.fault != Fault::None) {
        ASSERT_GT(cupsd, 0);
    }
    if (row.moment == Moment::Lookup)
        fault();
    const QString printer = row.pdfDestination ? QStringLiteral("打印到PDF文件") : TestPrinterName();
    window.command("start " + printer.toUtf8() + " 2");
    ASSERT_FALSE(window.waitFor(QStringLiteral("started"), 10000).isEmpty());
    switch (row.moment) {
    case Moment::Lookup:
        // The print system is asked while the first document renders.
        ASSERT_FALSE(window.waitForLine([](const QStringList& f) { return PagesDone(f, 0); }, kPhaseTimeoutMs)
                         .isEmpty());
        break;
    case Moment::Rendering:
        ASSERT_FALSE(window.waitForLine([](const QStringList& f) { return PagesDone(f, 2); }, kPhaseTimeoutMs)
                         .isEmpty());
        fault();
        break;
    case Moment::Upload:
        ASSERT_TRUE(WaitFor([&] { return SpooledDocuments(serverRoot) != spooledBefore; }, kPhaseTimeoutMs));
        fault();
        break;
    }

    const QString lockFile = QStringLiteral("%1/Tarnwick-%2.lock").arg(runtime).arg(::getuid());
    ASSERT_TRUE(QFile::exists(lockFile));
    QElapsedTimer clock;
    clock.start();
    window.signal(SIGTERM);
    // Given up first, so a start made while this one winds down is never swallowed.
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(lockFile); }, 1000));
    ASSERT_TRUE(window.process().waitForFinished(30000)) << "still running after 30 s";
    const qint64 took = clock.elapsed();
    EXPECT_LE(took, kEndLimitMs);
    EXPECT_EQ(window.process().exitStatus(), QProcess::NormalExit);
    const int status = window.process().exitCode();
    EXPECT_TRUE(status == 0 || status == kLastResortExitStatus) << status;
    const bool cutOff = status == kLastResortExitStatus;
    RecordProperty("ended", cutOff ? "cut off at the bound" : "batch stopped");
    RecordProperty("milliseconds", int(took));
    frozen.reset();

    // A batch that stopped removed its scratch folder; one cut off leaves it to the next batch's clean-up.
    if (!cutOff) {
        EXPECT_EQ(Everything(scratch), QStringList());
    }
    for (const QString& name : Everything(output)) {
        EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf")) && !name.startsWith(QLatin1Char('.')))
            << qPrintable(name);
        EXPECT_TRUE(WholePdf(QDir(output).filePath(name))) << qPrintable(name);
    }
    if (row.server == Server::Shared) {
        // Every job the batch made ends, printed whole or withdrawn; none waits half sent.
        const auto settled = [&] {
            for (const JobState& job : JobsAfter(lastJob)) {
                if (job.state < IPP_JSTATE_CANCELED)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(WaitFor(settled, 20000));
        for (const JobState& job : JobsAfter(lastJob)) {
            if (job.state == IPP_JSTATE_COMPLETED) {
                EXPECT_TRUE(WholePdf(
                    QDir(serverRoot)
                        .filePath(QStringLiteral("spool/d%1-001").arg(job.id, 5, 10, QLatin1Char('0')))))
                    << job.id;
            } else if (job.state < IPP_JSTATE_CANCELED)
                cupsCancelJob2(CUPS_HTTP_DEFAULT, TestPrinterName().toUtf8().constData(), job.id, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PrintServer, LeaveBound,
    testing::Values(Row{"StalledAtLookup", Server::Shared, Moment::Lookup, Fault::Stall},
                    Row{"StalledWhileRendering", Server::Shared, Moment::Rendering, Fault::Stall},
                    Row{"StalledDuringUpload", Server::Shared, Moment::Upload, Fault::Stall},
                    Row{"KilledDuringUpload", Server::Own, Moment::Upload, Fault::Kill},
                    Row{"PortThatNeverAnswers", Server::NeverAnswers, Moment::Lookup, Fault::None},
                    // The printer list's read never returns; the batch goes to PDF files and stops at once.
                    Row{"PrinterListNeverAnswersPdfDestination", Server::NeverAnswers, Moment::Rendering,
                        Fault::None, true}),
    [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
