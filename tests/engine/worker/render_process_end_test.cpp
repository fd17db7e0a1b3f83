// A render process drawing a page past its bound, or when its batch is stopped, is ended then: left alone it
// would draw on at full speed until the program ends.
#include "tests/print_support/batch_runner.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// This program's render processes and whether each is running (or ready to run) now, not sleeping.
std::map<pid_t, bool> RenderProcessesRunning() {
    std::map<pid_t, bool> found;
    const QString self = QString::number(::getpid());
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(name.toInt(&isPid));
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "tarnwick-render")
            continue;
        // After the name: state, parent.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            found[pid] = fields[0] == "R";
    }
    return found;
}

// Render processes of this program seen running in most of twenty looks over a second: still drawing. A
// process kept for the next batch waits for its next document, asleep.
std::vector<pid_t> RenderProcessesStillDrawing() {
    std::map<pid_t, int> running;
    constexpr int kLooks = 20;
    for (int look = 0; look < kLooks; ++look) {
        for (const auto& [pid, isRunning] : RenderProcessesRunning())
            running[pid] += isRunning ? 1 : 0;
        QThread::msleep(50);
    }
    std::vector<pid_t> drawing;
    for (const auto& [pid, looks] : running) {
        if (looks > kLooks / 2)
            drawing.push_back(pid);
    }
    return drawing;
}

enum class End { PageTimedOut, Stopped };

struct Row {
    const char* name;
    PrintQuality quality;
    End end;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class RenderProcessEnd : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(RenderProcessEnd, NoRenderProcessDrawsOnAfterTheBatch) {
    const Row& row = GetParam();
    QTemporaryDir temporaryLocation;
    QTemporaryDir output;
    const ScopedEnv pdfOutput("TARNWICK_PDF_OUTPUT", output.path().toUtf8());
    const ScopedEnv tmpdir("TMPDIR", temporaryLocation.path().toUtf8());
    Batch batch;
    batch.documents = {FixturePath(QStringLiteral("endless/partial-curve.xps"))};
    batch.destination = PrintDestination::PdfFolder();
    batch.ticket.quality = row.quality;
    batch.pageTimeout =
        row.end == End::PageTimedOut ? std::chrono::milliseconds(2000) : std::chrono::minutes(5);
    const std::vector<DocumentOutcome> outcomes =
        Outcomes(row.end == End::PageTimedOut ? RunBatch(batch)
                                              : RunBatchStoppedAfter(batch, std::chrono::milliseconds(1500)));
    ASSERT_EQ(outcomes.size(), 1u);
    if (row.end == End::PageTimedOut)
        EXPECT_TRUE(outcomes[0].pageTimedOut) << outcomes[0].reason().toStdString();
    else
        EXPECT_EQ(outcomes[0].kind, OutcomeKind::Stopped) << outcomes[0].reason().toStdString();
    const std::vector<pid_t> drawing = RenderProcessesStillDrawing();
    EXPECT_TRUE(drawing.empty()) << drawing.size() << " render process(es) still drawing, the first "
                                 << (drawing.empty() ? 0 : drawing.front());
}

INSTANTIATE_TEST_SUITE_P(EndlessPage, RenderProcessEnd,
                         testing::Values(Row{"StandardPageTimedOut", PrintQuality::Standard,
                                             End::PageTimedOut},
                                         Row{"StandardStopped", PrintQuality::Standard, End::Stopped},
                                         Row{"FinePageTimedOut", PrintQuality::Fine, End::PageTimedOut},
                                         Row{"FineStopped", PrintQuality::Fine, End::Stopped}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
