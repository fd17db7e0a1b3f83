// A termination signal leaves the window the way "是" does: the batch stops, its scratch folder goes, and
// the program ends normally.
#include "dialog_fixture.h"
#include "platform/termination_signals.h"
#include "res/dialog_templates.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace {

// Hidden and System are asked for too, so that a leftover dot file or socket counts as well.
QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

TEST(LeaveOnSignal, TerminationSignalStopsTheBatchAndClosesTheWindow) {
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    // Both variables are set before the dialog is built, so what it reads from them points at the
    // two empty folders inspected at the end.
    const ScopedEnv tmpdir("TMPDIR", temporaryLocation.path().toUtf8());
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    DialogFixture f;
    TerminationSignals terminations;
    ASSERT_TRUE(terminations.isValid());
    QObject::connect(&terminations, &TerminationSignals::received, f.dialog.get(), &CTarnwickDlg::LeaveNow);
    f.dialog->show();
    f.dialog->AddDocumentRows({FixturePath("two-pages.pdf"), FixturePath("sixty-pages.pdf")});
    ASSERT_EQ(f.rows().first(), FixturePath("sixty-pages.pdf")); // new rows go on top
    auto* printer = static_cast<QComboBox*>(f.dialog->GetDlgItem(ControlId::kPrinter));
    printer->setCurrentIndex(printer->findData(WindowTexts::kPdfDestinationEntry));
    f.dialog->OnStart();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            // "0/" is not enough: at least one page has to be done, so that the signal lands in
            // the middle of a document. The sixty-page one is on top to leave time for that.
            const QString status = f.statuses().value(0);
            return status.startsWith("正在处理 ") && !status.startsWith("正在处理 0/");
        },
        600000));

    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !f.dialog->isVisible(); }, 10000));
    // Leaving by signal must not wait for an answer, so no prompt may have come up.
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    // A hidden window does not mean the worker has ended. The folders are compared only after it
    // has, as it could still be writing or tidying up.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !f.dialog->workerAlive(); }, 600000));
    EXPECT_EQ(Everything(temporaryLocation.path()), QStringList());
    // The document that was cut short leaves no partial PDF behind.
    EXPECT_EQ(Everything(output.path()), QStringList());
}

namespace {

// The parameter is the number of the signal to send.
class IdleProgram : public testing::TestWithParam<int> {};

} // namespace

// The real program, idle, ends with status 0 on SIGTERM, SIGINT and SIGHUP.
TEST_P(IdleProgram, ExitsNormallyOnTerminationSignals) {
    const QString program =
        QDir(QStringLiteral(TARNWICK_BINARY_DIR)).filePath(QStringLiteral("app/tarnwick"));
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "program not built";
    const int signalNumber = GetParam();
    // A runtime folder of its own keeps this run apart from a program already open on the desktop,
    // and lets the loop below see the socket appear.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted());
    // Its window is up once it listens for a second start.
    QDeadlineTimer deadline(15000);
    // QDir lists sockets only under the System filter.
    while (QDir(runtime.path()).entryList({"*.socket"}, QDir::System).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    ::kill(pid_t(process.processId()), signalNumber);
    ASSERT_TRUE(process.waitForFinished(10000));
    // A process killed by the signal itself would report CrashExit, so the exit code counts only
    // together with this.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(LeaveOnSignal, IdleProgram, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& row) {
                             // Names the cases after their signals, so a failure shows Sigterm
                             // rather than an index.
                             return std::string(row.param == SIGTERM  ? "Sigterm"
                                                : row.param == SIGINT ? "Sigint"
                                                                      : "Sighup");
                         });
