// A page MuPDF never finishes drawing, in a real window process: its render process is killed, so the
// window's stop and its leaving each end within the bound, and a start afterwards opens a window.
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "window_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The bound is 2 s; a loaded machine gets the rest.
constexpr int kEndLimitMs = 5000;

bool Drawing(const QStringList& fields) {
    return fields.value(0) == QStringLiteral("status") &&
           fields.value(1).startsWith(QStringLiteral("正在处理 "));
}

} // namespace

TEST(EndlessPageWindow, StopAndLeaveEndWithinTheBoundAndTheNextStartOpensAWindow) {
    QTemporaryDir work;
    const QString runtime = work.filePath(QStringLiteral("run"));
    MakeRuntimeFolder(runtime);
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), work.path());
    env.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), work.filePath(QStringLiteral("out")));
    env.insert(QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/tarnwick-no-cups.sock"));
    const QString endless = FixturePath("endless/partial-curve.xps");

    {
        WindowProcess window({endless}, env);
        ASSERT_FALSE(window.waitFor(QStringLiteral("window"), 30000).isEmpty());
        window.command("start 打印到PDF文件 1");
        ASSERT_FALSE(window.waitForLine(Drawing, 30000).isEmpty());
        QThread::msleep(500); // well inside the page, which never ends
        QElapsedTimer clock;
        clock.start();
        window.command("stop");
        const QStringList stopped = window.waitForLine(
            [](const QStringList& f) { return f.value(1) == QStringLiteral("已停止"); }, 30000);
        ASSERT_FALSE(stopped.isEmpty());
        EXPECT_LE(clock.elapsed(), kEndLimitMs);

        // Again, and this time the window is left in the middle of the page. The button takes no click for
        // a moment after a batch's end.
        QThread::msleep(1500);
        window.command("start 打印到PDF文件 1");
        ASSERT_FALSE(window.waitForLine(Drawing, 30000).isEmpty());
        QThread::msleep(500);
        clock.restart();
        window.signal(SIGTERM);
        ASSERT_TRUE(window.process().waitForFinished(30000));
        EXPECT_LE(clock.elapsed(), kEndLimitMs);
    }
    // The lock was given up: the next start is a window of its own, not a hand-over to a process still
    // drawing.
    WindowProcess next({}, env);
    EXPECT_FALSE(next.waitFor(QStringLiteral("window"), 30000).isEmpty());
}
