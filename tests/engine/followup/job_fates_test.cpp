// The follower's state table: what each job state the print system can give means for a copy, and what a
// document comes to from its copies' ends.
#include "engine/followup/job_fates.h"

#include <gtest/gtest.h>

namespace {

// status is what the print system reports now; knownUuid is the identity the copy's job is
// expected to have.
struct FateCase {
    const char* name;
    std::optional<JobStatus> status; // none: the print system does not know the id
    QByteArray knownUuid;
    CopyFate fate;
};

// The id is the same for every job, so rows can differ in uuid alone. The default uuid equals the
// knownUuid most rows use, which leaves the state to decide their fate.
JobStatus Job(JobStatus::State state, QByteArray uuid = "urn:uuid:first", QStringList reasons = {}) {
    JobStatus status;
    status.id = 7;
    status.state = state;
    status.uuid = std::move(uuid);
    status.reasons = std::move(reasons);
    return status;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FateCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FateCase& fateCase, std::ostream* out) {
    *out << fateCase.name;
}

class JobFateTable : public testing::TestWithParam<FateCase> {};

} // namespace

TEST_P(JobFateTable, JobStateMakesTheCopysFate) {
    EXPECT_EQ(FateOfJob(GetParam().status, GetParam().knownUuid), GetParam().fate);
}

// A job that is missing and a job in an unknown state are different cases: the first is
// Unconfirmed, the second still Waiting, like a held one. A completed job proves nothing when its
// uuid is another's: urn:uuid:second against urn:uuid:first gives Unconfirmed, not Printed.
INSTANTIATE_TEST_SUITE_P(
    States, JobFateTable,
    testing::Values(
        FateCase{"completed", Job(JobStatus::State::Completed), "urn:uuid:first", CopyFate::Printed},
        FateCase{"completedBeforeFirstSeen", Job(JobStatus::State::Completed), "", CopyFate::Printed},
        FateCase{"pending", Job(JobStatus::State::Waiting), "urn:uuid:first", CopyFate::Waiting},
        FateCase{"held", Job(JobStatus::State::Held, "urn:uuid:first", {"job-hold-until-specified"}), "",
                 CopyFate::Waiting},
        FateCase{"aborted", Job(JobStatus::State::Aborted), "urn:uuid:first", CopyFate::Failed},
        FateCase{"cancelled", Job(JobStatus::State::Canceled), "urn:uuid:first", CopyFate::Cancelled},
        FateCase{"forgotten", std::nullopt, "urn:uuid:first", CopyFate::Unconfirmed},
        FateCase{"forgottenBeforeFirstSeen", std::nullopt, "", CopyFate::Unconfirmed},
        FateCase{"idGivenToAnotherJobAfterARestart", Job(JobStatus::State::Completed, "urn:uuid:second"),
                 "urn:uuid:first", CopyFate::Unconfirmed},
        FateCase{"unknownState", Job(JobStatus::State::Unknown), "urn:uuid:first", CopyFate::Waiting}),
    [](const testing::TestParamInfo<FateCase>& param) { return std::string(param.param.name); });

namespace {

// The status is Aborted for a failed copy and Canceled for every other fate, even Printed. The
// tables still expect such copies to count as printed, so the result has to follow fate and not
// the status beside it.
CopyEnd End(CopyFate fate, bool byUs = false) {
    CopyEnd end;
    end.fate = fate;
    // Tells two cancellations apart: with the flag a cancelled copy can end the document as
    // Stopped, without it as JobCanceled.
    end.cancelledByUs = byUs;
    end.status = Job(fate == CopyFate::Failed ? JobStatus::State::Aborted : JobStatus::State::Canceled);
    // The document table expects this text in brackets at the end of an Unconfirmed reason; the
    // table of partly sent documents expects only the count.
    if (fate == CopyFate::Unconfirmed)
        end.why = QStringLiteral("打印系统已不记得这个作业");
    return end;
}

// failedCopy counts from 1 in the order of copies, and 0 means that no copy is to blame. With
// several unconfirmed copies it names the first: Printed, Unconfirmed, Unconfirmed gives 2.
struct DocumentCase {
    const char* name;
    std::vector<CopyEnd> copies;
    OutcomeKind kind;
    int failedCopy;
    QString reason;
};

void PrintTo(const DocumentCase& documentCase, std::ostream* out) {
    *out << documentCase.name;
}

class DocumentEndTable : public testing::TestWithParam<DocumentCase> {};

} // namespace

// The copy counts add up to the copies accepted, and the reason says what went out.
TEST_P(DocumentEndTable, CopiesMakeTheDocumentsOutcome) {
    // Stands for the document as it was once all its copies were accepted, before any job's end
    // was known. The accepted count must match the number of ends passed to FinalOutcome, or the
    // sum checked below could not hold.
    DocumentOutcome handedOver;
    handedOver.copiesRequested = handedOver.copiesAccepted = int(GetParam().copies.size());
    handedOver.queue = "Office";
    // One job id for each copy: two copies get 10 and 11, as + binds tighter than <<.
    for (int i = 0; i < handedOver.copiesAccepted; ++i)
        handedOver.jobIds << 10 + i;
    const DocumentOutcome outcome = FinalOutcome(handedOver, GetParam().copies);
    EXPECT_EQ(outcome.kind, GetParam().kind);
    EXPECT_EQ(outcome.failedCopy, GetParam().failedCopy);
    EXPECT_EQ(outcome.reason(), GetParam().reason);
    // Each accepted copy lands in exactly one count. In forgottenCopyIsUnconfirmed that is 1
    // printed + 2 unconfirmed + 0 + 0 = 3.
    EXPECT_EQ(outcome.copiesPrinted + outcome.copiesUnconfirmed + outcome.copiesCancelled +
                  outcome.copiesFailed,
              outcome.copiesAccepted);
}

// The rows fix which end wins when copies differ. A failed copy outweighs an unconfirmed one even
// when it comes later, so Unconfirmed, Failed blames copy 2. An unconfirmed copy in turn outweighs
// one we withdrew, because the document can't be called stopped while a copy may have printed.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentEndTable,
    testing::Values(DocumentCase{"everyCopyPrinted",
                                 {End(CopyFate::Printed), End(CopyFate::Printed)},
                                 OutcomeKind::Printed,
                                 0,
                                 ""},
                    DocumentCase{"abortedCopyFails",
                                 {End(CopyFate::Printed), End(CopyFate::Failed)},
                                 OutcomeKind::JobAborted,
                                 2,
                                 "打印系统中止了第 2 份"},
                    DocumentCase{"cancelledElsewhereFails",
                                 {End(CopyFate::Cancelled), End(CopyFate::Printed)},
                                 OutcomeKind::JobCanceled,
                                 1,
                                 "第 1 份已被取消"},
                    DocumentCase{
                        "forgottenCopyIsUnconfirmed",
                        {End(CopyFate::Printed), End(CopyFate::Unconfirmed), End(CopyFate::Unconfirmed)},
                        OutcomeKind::Unconfirmed,
                        2,
                        "未确认：已打印 1 份，2 份未确认（打印系统已不记得这个作业）"},
                    DocumentCase{"failureOutweighsUnconfirmed",
                                 {End(CopyFate::Unconfirmed), End(CopyFate::Failed)},
                                 OutcomeKind::JobAborted,
                                 2,
                                 "打印系统中止了第 2 份"},
                    DocumentCase{"withdrawnByUsIsStopped",
                                 {End(CopyFate::Printed), End(CopyFate::Cancelled, true)},
                                 OutcomeKind::Stopped,
                                 0,
                                 "已停止：已打印 1 份，取消了其余 1 份"},
                    DocumentCase{"withdrawalNotConfirmedIsUnconfirmed",
                                 {End(CopyFate::Cancelled, true), End(CopyFate::Unconfirmed)},
                                 OutcomeKind::Unconfirmed,
                                 2,
                                 "未确认：已取消 1 份，1 份未确认（打印系统已不记得这个作业）"}),
    [](const testing::TestParamInfo<DocumentCase>& param) { return std::string(param.param.name); });

namespace {

// No kind is listed, since every row must keep PageFailed. printedPages holds page indices from 0,
// while the reason's text counts pages from 1.
struct PartCase {
    const char* name;
    std::vector<CopyEnd> copies;
    QList<int> printedPages;
    QString reason;
};

void PrintTo(const PartCase& partCase, std::ostream* out) {
    *out << partCase.name;
}

class PartlySentTable : public testing::TestWithParam<PartCase> {};

} // namespace

// A document whose page 2 of 3 did not render stays failed whatever its jobs did; page 1 counts as printed
// only when every copy's job completed.
TEST_P(PartlySentTable, OnlyCompletedJobsPrintTheSentPages) {
    // The failure is already set before the jobs are followed, so FinalOutcome has to add the
    // copies' ends to it without replacing kind or detail.
    DocumentOutcome handedOver;
    handedOver.kind = OutcomeKind::PageFailed;
    handedOver.detail = QStringLiteral("jpeg error");
    handedOver.pageCount = 3;
    handedOver.pagesRendered = 1;
    // Index 0 is the page the text calls 第 1 页, and the failed indices 1 and 2 read as 第 2 至 3 页.
    // Together the two lists cover all three pages.
    handedOver.sentPages = {0};
    handedOver.failedPages = {1, 2};
    handedOver.copiesRequested = handedOver.copiesAccepted = int(GetParam().copies.size());
    handedOver.queue = "Office";
    for (int i = 0; i < handedOver.copiesAccepted; ++i)
        handedOver.jobIds << 10 + i;
    const DocumentOutcome outcome = FinalOutcome(handedOver, GetParam().copies);
    EXPECT_EQ(outcome.kind, OutcomeKind::PageFailed);
    EXPECT_EQ(outcome.printedPages, GetParam().printedPages);
    // partlyPrinted() must agree with the list: true for {0}, false when no page counts as
    // printed.
    EXPECT_EQ(outcome.partlyPrinted(), !GetParam().printedPages.isEmpty());
    EXPECT_EQ(outcome.reason().toStdString(), GetParam().reason.toStdString());
    EXPECT_EQ(outcome.copiesPrinted + outcome.copiesUnconfirmed + outcome.copiesCancelled +
                  outcome.copiesFailed,
              outcome.copiesAccepted);
}

// With every copy printed the text opens with 部分打印. Otherwise it opens with the page failure and
// ends with what became of page 1's copies: Printed, Failed leaves printedPages empty, yet the
// text still reports one copy printed and one failed.
INSTANTIATE_TEST_SUITE_P(
    Documents, PartlySentTable,
    testing::Values(PartCase{"everyCopyPrinted",
                             {End(CopyFate::Printed), End(CopyFate::Printed)},
                             {0},
                             "部分打印：第 1 页已打印，第 2 至 3 页失败：jpeg error"},
                    PartCase{"abortedCopy",
                             {End(CopyFate::Printed), End(CopyFate::Failed)},
                             {},
                             "页面渲染失败：第 2 至 3 页：jpeg error；第 1 页：已打印 1 份，1 份失败"},
                    PartCase{"forgottenCopy",
                             {End(CopyFate::Unconfirmed)},
                             {},
                             "页面渲染失败：第 2 至 3 页：jpeg error；第 1 页：1 份未确认"},
                    PartCase{"withdrawnByUs",
                             {End(CopyFate::Cancelled, true)},
                             {},
                             "页面渲染失败：第 2 至 3 页：jpeg error；第 1 页：已取消 1 份"}),
    [](const testing::TestParamInfo<PartCase>& param) { return std::string(param.param.name); });
