// Every row of the printer-reason table, and the keywords it has no row for: a Chinese phrase for each, the
// -error, -warning and -report suffixes handled, reports saying nothing.
#include "engine/followup/printer_reasons.h"

#include <gtest/gtest.h>

namespace {

struct ReasonCase {
    // GoogleTest appends this to the test's name, so it must be unique among the rows and hold
    // only ASCII letters, digits or underscores. The keyword cannot serve in its place because of
    // its hyphens.
    const char* name;
    // The keyword exactly as it is passed in, with any severity suffix still attached.
    const char* keyword;
    // The whole expected phrase, compared as UTF-8; an empty string means the keyword must yield
    // no text.
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReasonCase. Without it a failing row would be shown as the raw bytes of three pointers, which
// says nothing about the keyword.
void PrintTo(const ReasonCase& reasonCase, std::ostream* out) {
    *out << reasonCase.keyword;
}

class PrinterReasonTable : public testing::TestWithParam<ReasonCase> {};

} // namespace

TEST_P(PrinterReasonTable, KeywordBecomesItsPhrase) {
    // toStdString() gives UTF-8 in a std::string, so the comparison with the char pointer is by
    // content, not by address.
    EXPECT_EQ(PrinterReasonText(QString::fromUtf8(GetParam().keyword)).toStdString(), GetParam().text);
}

// Each row becomes a test of its own, such as
// Keywords/PrinterReasonTable.KeywordBecomesItsPhrase/mediaEmpty, and can be run or fail alone.
// The suffix matters only where the table has no row: media-low-report still gives the same phrase
// as media-low-warning, while opc-near-eol-report gives nothing and opc-near-eol-warning gives the
// general phrase with opc-near-eol in it. A new row needs a name not used by another, or
// GoogleTest rejects the suite when it registers the tests.
INSTANTIATE_TEST_SUITE_P(
    Keywords, PrinterReasonTable,
    testing::Values(
        ReasonCase{"mediaEmpty", "media-empty", "缺纸"},
        ReasonCase{"mediaEmptyError", "media-empty-error", "缺纸"},
        ReasonCase{"mediaNeeded", "media-needed", "需要装纸"},
        ReasonCase{"mediaJam", "media-jam-error", "卡纸"},
        ReasonCase{"mediaLowWarning", "media-low-warning", "纸张不足"},
        ReasonCase{"mediaLowReport", "media-low-report", "纸张不足"},
        ReasonCase{"doorOpen", "door-open", "机门打开"},
        ReasonCase{"coverOpen", "cover-open-error", "机盖打开"},
        ReasonCase{"interlockOpen", "interlock-open", "机盖打开"},
        ReasonCase{"offline", "offline-report", "打印机脱机"},
        ReasonCase{"paused", "paused", "打印队列已暂停"}, ReasonCase{"shutdown", "shutdown", "打印机已关闭"},
        ReasonCase{"tonerEmpty", "toner-empty-error", "墨粉用完"},
        ReasonCase{"tonerLow", "toner-low-warning", "墨粉不足"},
        ReasonCase{"markerSupplyEmpty", "marker-supply-empty-error", "墨水或墨粉用完"},
        ReasonCase{"markerSupplyLow", "marker-supply-low-warning", "墨水或墨粉不足"},
        ReasonCase{"markerWasteFull", "marker-waste-full", "废粉盒已满"},
        ReasonCase{"inputTrayMissing", "input-tray-missing", "缺少纸盒"},
        ReasonCase{"outputTrayMissing", "output-tray-missing", "缺少出纸盒"},
        ReasonCase{"outputAreaFull", "output-area-full-warning", "出纸盒已满"},
        ReasonCase{"spoolAreaFull", "spool-area-full", "打印系统存储已满"},
        ReasonCase{"connectingToDevice", "connecting-to-device", "正在连接打印机"},
        ReasonCase{"timedOut", "timed-out", "打印机没有响应"},
        ReasonCase{"stoppedPartly", "stopped-partly", "打印机部分停止"},
        ReasonCase{"fuserOverTemp", "fuser-over-temp-warning", "定影器过热"},
        ReasonCase{"jobHoldUntilSpecified", "job-hold-until-specified", "打印任务被挂起"},
        ReasonCase{"jobHeldForReview", "job-held-for-review", "打印任务等待审核"},
        ReasonCase{"printerStopped", "printer-stopped", "打印队列已暂停"},
        ReasonCase{"cupsMissingFilter", "cups-missing-filter-warning", "打印系统缺少所需的过滤器"},
        ReasonCase{"jobCompletedWithErrors", "job-completed-with-errors", "打印出错"},
        ReasonCase{"resourcesAreNotReady", "resources-are-not-ready", "打印机暂时无法处理，稍后重试"},
        ReasonCase{"cupsInsecureFilter", "cups-insecure-filter-warning", "打印系统的过滤器不安全"},
        ReasonCase{"jobPasswordWait", "job-password-wait", "打印任务等待密码"},
        ReasonCase{"jobCanceledAtDevice", "job-canceled-at-device", "打印任务在打印机上被取消"},
        ReasonCase{"accountAuthorizationFailed", "account-authorization-failed", "打印机需要登录"},
        ReasonCase{"waitingForJobCompleted", "cups-waiting-for-job-completed", "等待打印机完成上一个作业"},
        // Keywords the table has no row for: a general phrase naming them, without the suffix.
        ReasonCase{"unknownError", "developer-low-error", "打印机报告了问题（developer-low）"},
        ReasonCase{"unknownWarning", "opc-near-eol-warning", "打印机报告了问题（opc-near-eol）"},
        ReasonCase{"unknownReport", "opc-near-eol-report", ""},
        // Keywords that mean no trouble.
        ReasonCase{"none", "none", ""}, ReasonCase{"jobPrinting", "job-printing", ""},
        ReasonCase{"jobQueued", "job-queued", ""}),
    [](const testing::TestParamInfo<ReasonCase>& param) { return std::string(param.param.name); });
