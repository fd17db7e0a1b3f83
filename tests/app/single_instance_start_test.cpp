/*
 * Runs the built program, or a helper process with a window, and checks what a start does:
 * answering an option on the terminal, ending because another start is already running, handing
 * its documents over, or opening them itself. The starts of one test meet through a runtime folder
 * made for that test and passed as XDG_RUNTIME_DIR, so a first start has to be up before the
 * second begins. The hand-over test plays the first instance in this process and so must run its
 * own event loop.
 */
#include "platform/file_names.h"
#include "platform/single_instance.h"
#include "program_identity.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "tests/ui/dialog_fixture.h"
#include "window_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace {

QString ProgramPath() {
    return QDir(QStringLiteral(TARNWICK_BINARY_DIR)).filePath(QStringLiteral("app/tarnwick"));
}

// The program started with a runtime folder of the test's own, so a Tarnwick the user runs never answers.
void StartProgram(QProcess& process, const QString& runtimeFolder) {
    // QProcess passes its environment on at start, so the runtime folder has to be set before that
    // call.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProgram(ProgramPath());
    process.start();
}

} // namespace

// --help and --version answer before Qt starts, so even without any display; an option the program does
// not know is a usage error rather than a document.
TEST(ProgramStart, HelpAndVersionAnswerWithoutADisplayAndUnknownOptionsAreRefused) {
    if (!QFileInfo(ProgramPath()).isExecutable())
        GTEST_SKIP() << "program not built";
    const auto run = [](const QStringList& arguments, const QString& platform) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With both variables gone the xcb platform has no display to connect to, so a run that
        // got as far as creating its Qt application would abort instead of exiting with 0.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(env);
        process.start(ProgramPath(), arguments);
        // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a lambda
        // that returns a value.
        EXPECT_TRUE(process.waitForFinished(10000));
        return std::make_tuple(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                               QString::fromUtf8(process.readAllStandardError()));
    };
    const auto [helpStatus, help, helpErrors] = run({QStringLiteral("--help")}, QStringLiteral("xcb"));
    EXPECT_EQ(helpStatus, 0);
    EXPECT_TRUE(help.startsWith(QStringLiteral("usage: tarnwick [FILE|FOLDER]...\n"))) << help.toStdString();
    // The two spaces after the name matter: without them "--" would already be found inside
    // "--help".
    for (const char* option : {"--help", "--version", "--"})
        EXPECT_TRUE(help.contains(QStringLiteral("%1  ").arg(QLatin1String(option)))) << option;
    EXPECT_TRUE(helpErrors.isEmpty()) << helpErrors.toStdString();

    const auto [versionStatus, version, versionErrors] =
        run({QStringLiteral("--version")}, QStringLiteral("xcb"));
    EXPECT_EQ(versionStatus, 0);
    EXPECT_EQ(version, QStringLiteral("tarnwick " TARNWICK_VERSION "\n"));

    // Offscreen lets Qt start without a display, so status 2 comes from refusing the option and
    // not from a missing screen.
    const auto [unknownStatus, unknown, unknownErrors] =
        run({QStringLiteral("--bogus")}, QStringLiteral("offscreen"));
    EXPECT_EQ(unknownStatus, 2);
    EXPECT_TRUE(unknownErrors.contains(QStringLiteral("tarnwick: unknown option --bogus\nusage:")))
        << unknownErrors.toStdString();
}

// A socket in the runtime folder is the sign that the first start is ready, and QDir lists sockets
// only under its System filter. A second start made before that could find nobody to answer and
// stay up as a first instance itself.
TEST(ProgramStart, SecondStartEndsWithoutWindowWhileFirstRuns) {
    if (!QFileInfo(ProgramPath()).isExecutable())
        GTEST_SKIP() << "program not built";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess first;
    StartProgram(first, runtime.path());
    ASSERT_TRUE(first.waitForStarted());
    // The first start listens once its window is up.
    ASSERT_TRUE(WaitFor([&] { return !QDir(runtime.path()).entryList({"*.socket"}, QDir::System).isEmpty(); },
                        15000));

    QProcess second;
    StartProgram(second, runtime.path());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

TEST(ProgramStart, SecondStartHandsItsDocumentsToTheFirstWindow) {
    if (!QFileInfo(ProgramPath()).isExecutable())
        GTEST_SKIP() << "program not built";
    QTemporaryDir runtime;
    QTemporaryDir documents;
    ASSERT_TRUE(runtime.isValid() && documents.isValid());
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // qgetenv gives a null array for an unset variable, so the restore at the end can tell unset
    // from set but empty.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Set in this process because the first instance lives here; systemEnvironment() below then
    // copies the same folder to the second start.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    {
        // This process is the first instance, wired as the program wires its window.
        SingleInstance instance;
        ASSERT_TRUE(instance.tryBecomePrimary());
        DialogFixture f;
        f.dialog->AcceptHandedDocuments(instance);
        // Starts minimized so that the check after the hand-over can see that the window was
        // brought back.
        f.dialog->showMinimized();
        instance.setWindow(f.dialog.get());

        // Relative names, one not UTF-8, given in the second start's own working folder.
        const QByteArray folder = QFile::encodeName(documents.path());
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(documents.path());
        // The shell takes the program's path as $0, and exec puts the program in the shell's
        // place, so the exit status read below is the program's own. printf turns octal 351 into
        // the single byte 0xE9, which a QString argument would send as two bytes in UTF-8.
        second.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec \"$0\" report.pdf \"$(printf 'r\\351sum\\351.xps')\""),
                      ProgramPath()});
        ASSERT_TRUE(second.waitForStarted());
        // The first instance answers from its event loop, so keep it running while the second one works.
        ASSERT_TRUE(WaitFor(
            [&] {
                QCoreApplication::processEvents();
                return second.state() == QProcess::NotRunning;
            },
            20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        // Neither file exists, so the rows show names only: each is made absolute against the
        // second start's folder, and the later argument is expected first.
        EXPECT_EQ(f.rows(), QStringList({PathFromNative(folder + "/r\xe9sum\xe9.xps"),
                                         documents.filePath("report.pdf")}));
        EXPECT_FALSE(f.dialog->isMinimized());
        // The fixture was declared after the instance and is destroyed before it, so the pointer
        // to the dialog is cleared while the dialog still exists.
        instance.setWindow(nullptr);
    }
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

namespace {

struct Unreachable {
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    bool freeze;            // the first instance is stopped with SIGSTOP
    bool folderAtTheSocket; // a folder sits where the first instance would listen
};

class UnreachableFirstStart : public testing::TestWithParam<Unreachable> {};

} // namespace

// A first instance that cannot take a later start's documents does not swallow them: the later start opens
// them in a window of its own, soon after the hand-over's bound.
TEST_P(UnreachableFirstStart, SecondStartThatCannotReachTheFirstOpensItsDocumentsItself) {
    // Kept in sorted order, since only the reported list is sorted before the two are compared.
    const QStringList documents = {FixturePath("two-pages.pdf"), FixturePath("two-pages.xps")};
    const Unreachable& c = GetParam();
    QTemporaryDir work;
    const QString runtime = work.filePath(QStringLiteral("run"));
    MakeRuntimeFolder(runtime);
    // The folder has to be there before the first start, whose socket would take the same path;
    // for user id 1000 that is run/Tarnwick-1000.socket.
    if (c.folderAtTheSocket) {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("%1/Tarnwick-%2.socket").arg(runtime).arg(::getuid())));
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    WindowProcess first({}, env);
    ASSERT_FALSE(first.waitFor(QStringLiteral("window"), 30000).isEmpty());
    // A stopped process keeps its sockets open, so a connection may still be queued for it, but no
    // reply comes until SIGCONT.
    if (c.freeze)
        first.signal(SIGSTOP);

    QElapsedTimer clock;
    clock.start();
    WindowProcess second(documents, env);
    // The line's first field is the word "window" and mid(1) leaves the documents. After a timeout
    // the list is empty, and the comparison below fails.
    QStringList shown = second.waitFor(QStringLiteral("window"), 30000).mid(1);
    // The clock also covers the second process's start-up, hence 5 seconds on top of the
    // hand-over's own bound.
    EXPECT_LT(clock.elapsed(), SingleInstance::kHandoverTimeoutMs + 5000);
    shown.sort();
    EXPECT_EQ(shown.join(u'|').toStdString(), documents.join(u'|').toStdString());
    // The checks above are EXPECTs, so a failed one still lets the test get here and resume the
    // first process.
    if (c.freeze)
        first.signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(ProgramStart, UnreachableFirstStart,
                         testing::Values(Unreachable{"Frozen", true, false},
                                         Unreachable{"FolderAtTheSocketsPath", false, true}),
                         [](const testing::TestParamInfo<Unreachable>& row) {
                             return std::string(row.param.name);
                         });
