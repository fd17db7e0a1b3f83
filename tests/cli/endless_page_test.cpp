// tarnwick-print on pages MuPDF never finishes: the render process that draws one is killed at the page
// bound, the document fails, the next one prints, and a signal ends the program at once.
#include "tests/support/case_names.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

#ifdef TARNWICK_PRINT_PROGRAM

namespace {

// Fixtures of endless/, each a page MuPDF never finishes.
const char* const kEndless[] = {"partial-curve.xps",         "nan-arc.xps",       "huge-rotation-arc.xps",
                                "hostile-glyph-indices.xps", "many-segments.xps", "tiny-tiling.pdf"};

std::string RowName(const testing::TestParamInfo<const char*>& row) {
    return CaseNameOf(row.param);
}

constexpr int kBoundSeconds = 3;

struct ProgramRun {
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    QProcess process;

    void start(const QStringList& documents) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporaryLocation.path());
        environment.insert(QStringLiteral("TARNWICK_PDF_OUTPUT"), output.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TARNWICK_PRINT_PROGRAM),
                      QStringList{QStringLiteral("-P"), QStringLiteral("打印到PDF文件"),
                                  QStringLiteral("--page-timeout"), QString::number(kBoundSeconds)} +
                          documents);
    }
    QStringList lines() {
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

class EndlessPageTest : public testing::TestWithParam<const char*> {};

} // namespace

// Each endless page fails as timed out within its bound and two seconds (with slack for a busy machine), and
// the document after it prints.
TEST_P(EndlessPageTest, FailsAtItsBoundAndTheNextDocumentPrints) {
    const QString next = FixturePath(QStringLiteral("two-pages.pdf"));
    const char* name = GetParam();
    const QString endless = FixturePath(QStringLiteral("endless/") + QLatin1String(name));
    ProgramRun run;
    QElapsedTimer clock;
    clock.start();
    run.start({endless, next});
    ASSERT_TRUE(run.process.waitForFinished(60000));
    const qint64 took = clock.elapsed();
    std::printf("%s: %lld ms\n", name, static_cast<long long>(took));
    EXPECT_LT(took, (kBoundSeconds + 2 + 3) * 1000);
    const QStringList lines = run.lines();
    ASSERT_GE(lines.size(), 2) << run.process.readAllStandardError().toStdString();
    EXPECT_TRUE(lines[0].startsWith(endless + QStringLiteral("\t失败：页面渲染超时")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], next + QStringLiteral("\t完成"));
    EXPECT_EQ(QDir(run.output.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(run.process.exitCode(), 1);
}

// SIGTERM while an endless page is drawn ends the program within two seconds (with slack), leaving no render
// process behind.
TEST_P(EndlessPageTest, SigtermDuringAnEndlessPageEndsTheProgramAtOnce) {
    const QString next = FixturePath(QStringLiteral("two-pages.pdf"));
    const char* name = GetParam();
    const QString endless = FixturePath(QStringLiteral("endless/") + QLatin1String(name));
    ProgramRun run;
    run.start({endless, next});
    ASSERT_TRUE(run.process.waitForStarted());
    QThread::msleep(1000);
    const pid_t pid = pid_t(run.process.processId());
    QElapsedTimer clock;
    clock.start();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(run.process.waitForFinished(30000));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(run.process.exitCode(), 128 + SIGTERM);
    const QStringList lines = run.lines();
    ASSERT_GE(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(endless + QStringLiteral("\t已停止"))) << lines[0].toStdString();
    // Children die with their parent: none is left drawing.
    QThread::msleep(200);
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(pid)});
    pgrep.waitForFinished(5000);
    EXPECT_TRUE(pgrep.readAllStandardOutput().trimmed().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndlessPageTest, testing::ValuesIn(kEndless), RowName);

#endif
