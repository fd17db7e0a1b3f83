#include "tests/print_support/batch_runner.h"
#include "tests/print_support/pdf_probe.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/support/test_paths.h"

#include <QStringList>
#include <QTransform>
#include <gtest/gtest.h>

namespace {

// What each page of a PDF says ("Page 41"), or "" for a page with nothing on it.
QStringList pageTexts(const QString& pdf) {
    QStringList texts;
    for (int i = 0; i < int(InspectPdf(pdf, 0).size()); ++i)
        texts << PageText(pdf, i).trimmed();
    return texts;
}

// Whether every job after `afterId` has ended at the print system.
bool jobsEnded(int afterId) {
    const std::vector<ServerJob> jobs = JobsAfter(afterId);
    return !jobs.empty() &&
           std::all_of(jobs.begin(), jobs.end(), [](const ServerJob& j) { return j.finished; });
}

Batch twoPassBatch(const QStringList& fixtures, ManualDuplex mode, PrintQuality quality) {
    Batch batch;
    for (const QString& fixture : fixtures)
        batch.documents << FixturePath(fixture);
    batch.destination = PrintDestination::Queue(TestPrinterName());
    batch.ticket.quality = quality;
    batch.ticket.manualDuplex = mode;
    return batch;
}

struct TwoPassRun {
    std::vector<RecordedEvent> events;
    QList<bool> frontsEndedAtTurn; // at each TurnStack: had the print system ended every job so far?
};

// Runs the batch, answering each TurnStack with `answer` (continue, or stop).
TwoPassRun runAnswering(const Batch& batch, bool answerContinue) {
    const int lastJob = LastJobId();
    TwoPassRun run;
    run.events = RunBatch(batch, [&](const RecordedEvent& event, PrintWorker& worker) {
        if (event.kind != PrintProgressEvent::Kind::TurnStack)
            return;
        run.frontsEndedAtTurn << jobsEnded(lastJob);
        if (answerContinue)
            worker.continueSecondPass();
        else
            worker.requestStop();
    });
    return run;
}

int turns(const TwoPassRun& run) {
    return int(std::count_if(run.events.begin(), run.events.end(), [](const RecordedEvent& e) {
        return e.kind == PrintProgressEvent::Kind::TurnStack;
    }));
}

} // namespace

// Office's output bin is face up: the print system reverses the pages of each job it prints there. The
// backs must still fall on their fronts: the n-th sheet printed in the backs' pass is the n-th printed in
// the fronts'.
TEST(ManualDuplexPrintTest, FrontsThenTheTurnThenTheBacksOnTheirFronts) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    Batch batch = twoPassBatch({"sixty-pages.pdf"}, ManualDuplex::EachDocument, PrintQuality::Fine);
    batch.ticket.pages.ranges = "41-45";
    const int lastJob = LastJobId();
    const qsizetype received = ReceivedDocuments().size();
    const TwoPassRun run = runAnswering(batch, true);

    ASSERT_EQ(turns(run), 1);
    EXPECT_EQ(run.frontsEndedAtTurn, QList<bool>{true}) << "asked only once the fronts had printed";
    const std::vector<DocumentOutcome> outcomes = Outcomes(run.events);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, OutcomeKind::Printed) << outcomes[0].reason().toStdString();
    ASSERT_TRUE(WaitForJobs(lastJob, 2));
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(pageTexts(SentDocument(jobs[0].id)), QStringList({"Page 41", "Page 43", "Page 45"}));
    EXPECT_EQ(pageTexts(SentDocument(jobs[1].id)), QStringList({"Page 42", "Page 44", ""}));

    // What the printer made of them, in the order it printed each pass.
    QStringList passes[2];
    int pass = 0;
    for (const QString& document : ReceivedDocuments().mid(received)) {
        const QStringList texts = pageTexts(document);
        if (pass < 2 && texts.size() == 3 && texts.join("").contains("Page 4"))
            passes[pass++] = texts;
    }
    ASSERT_EQ(pass, 2);
    EXPECT_EQ(passes[0], QStringList({"Page 45", "Page 43", "Page 41"})) << "face up: reversed";
    for (int sheet = 0; sheet < 3; ++sheet) {
        const int front = passes[0][sheet].section(' ', 1).toInt();
        EXPECT_EQ(passes[1][sheet], front == 45 ? QString() : QStringLiteral("Page %1").arg(front + 1))
            << "sheet " << sheet;
    }
}

struct ModeCase {
    const char* name;
    ManualDuplex mode;
    QList<bool> inked; // whether each job's one page has ink, in the order the jobs went
};

class ManualDuplexModeTest : public testing::TestWithParam<ModeCase> {};

// A document of one page, then one of two, in the standard quality (a blank page is an empty page there
// too). For the whole batch: both fronts, one turn, both backs, the one-page document's blank back keeping
// the sheets after it in step. Each document alone: the one-page document has nothing to turn over for.
TEST_P(ManualDuplexModeTest, PassesInOrderWithOneTurn) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const ModeCase& c = GetParam();
    const Batch batch = twoPassBatch({"landscape.pdf", "two-pages.pdf"}, c.mode, PrintQuality::Standard);
    const int lastJob = LastJobId();
    const TwoPassRun run = runAnswering(batch, true);
    EXPECT_EQ(turns(run), 1);
    const std::vector<DocumentOutcome> outcomes = Outcomes(run.events);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const DocumentOutcome& outcome : outcomes)
        EXPECT_EQ(outcome.kind, OutcomeKind::Printed) << outcome.reason().toStdString();
    ASSERT_TRUE(WaitForJobs(lastJob, int(c.inked.size())));
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), size_t(c.inked.size()));
    QList<bool> inked;
    for (const ServerJob& job : jobs) {
        const std::vector<InspectedPage> pages = InspectPdf(SentDocument(job.id), 18);
        ASSERT_EQ(pages.size(), 1u) << job.title.toStdString();
        inked << !InkBox(pages[0].rendered).isEmpty();
    }
    EXPECT_EQ(inked, c.inked);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ManualDuplexModeTest,
    testing::Values(ModeCase{"WholeBatch", ManualDuplex::WholeBatch, {true, true, false, true}},
                    ModeCase{"EachDocument", ManualDuplex::EachDocument, {true, true, true}}),
    [](const testing::TestParamInfo<ModeCase>& row) { return row.param.name; });

// A stop at the question withdraws nothing that printed, says what did, and sends no backs.
TEST(ManualDuplexPrintTest, StopAtTheTurnKeepsTheFronts) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const Batch batch =
        twoPassBatch({"two-pages.pdf", "landscape.pdf"}, ManualDuplex::WholeBatch, PrintQuality::Standard);
    const int lastJob = LastJobId();
    const TwoPassRun run = runAnswering(batch, false);
    EXPECT_EQ(turns(run), 1);
    const std::vector<DocumentOutcome> outcomes = Outcomes(run.events);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const DocumentOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
        EXPECT_TRUE(outcome.reached);
        EXPECT_EQ(outcome.copiesPrinted, 1);
        EXPECT_EQ(outcome.reason(), "已停止：正面已打印，反面没有打印");
    }
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 2u) << "the fronts' jobs alone";
    for (const ServerJob& job : jobs)
        EXPECT_TRUE(job.finished);
}

// Fronts the print system did not print get no backs, and nothing is asked: a queue that gives its jobs up,
// and one whose printer never comes, where the batch waits for the fronts until it is stopped.
TEST(ManualDuplexPrintTest, FrontsThatDoNotPrintGetNoQuestion) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    // The fronts' job is withdrawn at the print system while its queue holds it: it never prints. (A printer
    // that fails its jobs is no sure way: the print system may take a job the printer gave up for done.)
    Batch aborted = twoPassBatch({"two-pages.pdf"}, ManualDuplex::EachDocument, PrintQuality::Standard);
    aborted.destination = PrintDestination::Queue(StalledPrinterName());
    ASSERT_TRUE(RunServerTool(QStringLiteral("cupsdisable"), {StalledPrinterName()}));
    int cancelled = 0;
    const std::vector<RecordedEvent> withdrawn = RunBatch(aborted, [&](const RecordedEvent& event,
                                                                       PrintWorker&) {
        if (event.kind != PrintProgressEvent::Kind::HandedOver || cancelled++ > 0)
            return;
        EXPECT_TRUE(RunServerTool(QStringLiteral("cancel"), {QStringLiteral("-a"), StalledPrinterName()}));
    });
    RunServerTool(QStringLiteral("cupsenable"), {StalledPrinterName()});
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(
        std::count_if(withdrawn.begin(), withdrawn.end(),
                      [](const RecordedEvent& e) { return e.kind == PrintProgressEvent::Kind::TurnStack; }),
        0);
    std::vector<DocumentOutcome> outcomes = Outcomes(withdrawn);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_NE(outcomes[0].kind, OutcomeKind::Printed) << outcomes[0].reason().toStdString();
    EXPECT_EQ(outcomes[0].copiesPrinted, 0);

    Batch waiting = aborted;
    waiting.destination = PrintDestination::Queue(UnpluggedPrinterName());
    const std::vector<RecordedEvent> events =
        RunBatch(waiting, [](const RecordedEvent& event, PrintWorker& worker) {
            EXPECT_NE(event.kind, PrintProgressEvent::Kind::TurnStack);
            if (event.kind == PrintProgressEvent::Kind::HandedOver)
                worker.requestStop();
        });
    outcomes = Outcomes(events);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, OutcomeKind::Stopped) << outcomes[0].reason().toStdString();
    EXPECT_EQ(outcomes[0].copiesCancelled, 1) << "the fronts that waited are withdrawn";
}

namespace {

// The pages of the job, drawn.
std::vector<QImage> sentSides(int jobId) {
    std::vector<QImage> sides;
    for (const InspectedPage& page : InspectPdf(SentDocument(jobId), 36))
        sides.push_back(page.rendered);
    return sides;
}

struct ImposedCase {
    const char* name;
    Imposing imposing;
    PrintQuality quality;
    const char* ranges;
    bool duplexQueue; // where the one-job print it is measured against can go
    bool backsTurned;
};

class ManualDuplexImposedTest : public testing::TestWithParam<ImposedCase> {};

} // namespace

// The passes take the sides of the imposed plan, each side whole: the fronts are the job's even sides, the
// backs its odd ones (a blank for an odd count), each drawn as the same ticket printed in one job draws it.
// A booklet's backs stand upside down against it, so that they come out right once the stack is turned
// over on its long edge; its ticket is allowed on a queue without duplex.
TEST_P(ManualDuplexImposedTest, EachPassPrintsWholeSides) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    const ImposedCase& c = GetParam();
    const QString queue =
        c.duplexQueue ? qEnvironmentVariable("TARNWICK_TEST_DUPLEX_PRINTER", QStringLiteral("Twosided"))
                      : TestPrinterName();
    Batch batch = twoPassBatch({"sixty-pages.pdf"}, ManualDuplex::Off, c.quality);
    batch.destination = PrintDestination::Queue(queue);
    batch.ticket.pages.ranges = QString::fromUtf8(c.ranges);
    batch.ticket.imposing = c.imposing;
    std::vector<DocumentOutcome> outcomes = Outcomes(RunBatch(batch));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].kind, OutcomeKind::Printed) << outcomes[0].reason().toStdString();
    ASSERT_EQ(outcomes[0].jobIds.size(), 1);
    const std::vector<QImage> sides = sentSides(outcomes[0].jobIds[0]);

    // Two-sided by hand on a queue without duplex, where a booklet is not refused.
    batch.ticket.manualDuplex = ManualDuplex::EachDocument;
    batch.destination = PrintDestination::Queue(TestPrinterName());
    const int lastJob = LastJobId();
    const TwoPassRun run = runAnswering(batch, true);
    EXPECT_EQ(turns(run), 1);
    outcomes = Outcomes(run.events);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, OutcomeKind::Printed) << outcomes[0].reason().toStdString();
    ASSERT_TRUE(WaitForJobs(lastJob, 2));
    const std::vector<ServerJob> jobs = JobsAfter(lastJob);
    ASSERT_EQ(jobs.size(), 2u);
    const std::vector<QImage> passes[2] = {sentSides(jobs[0].id), sentSides(jobs[1].id)};
    ASSERT_EQ(passes[0].size(), (sides.size() + 1) / 2);
    ASSERT_EQ(passes[1].size(), passes[0].size());
    for (size_t side = 0; side < sides.size(); ++side) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        const bool back = side % 2 == 1;
        QImage expected = sides[side];
        if (back && c.backsTurned)
            expected = expected.transformed(QTransform().rotate(180));
        const QImage& got = passes[back ? 1 : 0][side / 2];
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_LT(DifferingShare(expected, got), 0.01);
    }
    if (sides.size() % 2 == 1) {
        EXPECT_TRUE(InkBox(passes[1].back()).isEmpty()) << "the last front's blank back";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ManualDuplexImposedTest,
    testing::Values(ImposedCase{"TwoUpFine", {2, false}, PrintQuality::Fine, "41-46", false, false},
                    ImposedCase{"TwoUpStandard", {2, false}, PrintQuality::Standard, "41-46", false, false},
                    ImposedCase{"BookletFine", {1, true}, PrintQuality::Fine, "41-48", true, true},
                    ImposedCase{"BookletStandard", {1, true}, PrintQuality::Standard, "41-47", true, true}),
    [](const testing::TestParamInfo<ImposedCase>& row) { return row.param.name; });
