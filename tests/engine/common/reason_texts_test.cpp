/*
 * Runs failure reasons, given as Chinese text with a library's own words at the tail, through
 * ChineseReason, ReasonLine and ReasonToolTip and compares the whole result. A second table builds
 * DocumentOutcome values by hand and checks the text that reason() makes from their kind, detail
 * and flags. Both tables are parameterised suites, so a row runs as a test of its own under the
 * name in its first field.
 */
#include "engine/batch/print_job.h"
#include "engine/common/reason_texts.h"

#include <gtest/gtest.h>

namespace {

struct ReasonCase {
    const char* name;
    const char* reason;
    const char* chinese;
};

class ChineseReasonTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(ChineseReasonTest, MapsTheForeignTail) {
    const ReasonCase& c = GetParam();
    // Both sides are compared as UTF-8 bytes, and std::string makes it a comparison of content,
    // not of pointers.
    EXPECT_EQ(ChineseReason(QString::fromUtf8(c.reason)).toStdString(), c.chinese);
}

// Only the last part is replaced; the Chinese head, paths included, stays. The head can matter:
// "Permission denied" becomes a read error after 无法打开文档 and a write error after 无法写入输出文件. A
// Chinese tail can be reworded too, as password_said_by_us shows, while an unknown English one
// comes back unchanged.
const ReasonCase kCases[] = {
    {"password", "无法打开文档：cannot open document: the document needs a password",
     "无法打开文档：文档有密码保护"},
    {"password_said_by_us", "无法打开文档：文档需要密码", "无法打开文档：文档有密码保护"},
    {"not_a_document", "无法打开文档：cannot recognize version marker",
     "无法打开文档：不是有效的 PDF 或 XPS 文档"},
    {"no_objects", "无法打开文档：cannot open document: no objects found",
     "无法打开文档：不是有效的 PDF 或 XPS 文档"},
    {"tell", "无法打开文档：cannot tell in file: Illegal seek", "无法打开文档：无法读取文件"},
    {"permission_read", "无法打开文档：Permission denied", "无法打开文档：没有读取权限"},
    {"permission_write", "无法写入输出文件：“/out”：Permission denied",
     "无法写入输出文件：“/out”：没有写入权限"},
    {"missing", "无法打开文档：No such file or directory", "无法打开文档：文件不存在"},
    {"disk_full", "无法写入输出文件：“/out/a.pdf”：No space left on device",
     "无法写入输出文件：“/out/a.pdf”：磁盘空间不足"},
    {"refused", "打印系统连接中断：无法连接打印系统：Connection refused",
     "打印系统连接中断：无法连接打印系统：连接被拒绝"},
    {"already_chinese", "打印机拒绝了第 1 份（共 2 份）：打印机已停止",
     "打印机拒绝了第 1 份（共 2 份）：打印机已停止"},
    {"unknown_english_kept", "页面渲染失败：第 3 页：unknown colorspace",
     "页面渲染失败：第 3 页：unknown colorspace"},
    {"no_detail", "无法打开文档", "无法打开文档"},
};

// GoogleTest needs these names unique within the suite and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Reasons, ChineseReasonTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReasonCase>& row) { return row.param.name; });

} // namespace

// The tooltip keeps the original words after the Chinese ones, and only when they differ.
// The command line's line: the same Chinese reason, the library's words in brackets after it.
TEST(ReasonLine, ChineseFirstThenTheLibrarysWords) {
    EXPECT_EQ(ReasonLine(QStringLiteral("无法打开文档：cannot tell in file")),
              QStringLiteral("无法打开文档：无法读取文件（cannot tell in file）"));
    // Nothing was translated here, so no brackets are added.
    EXPECT_EQ(ReasonLine(QStringLiteral("打印机拒绝了第 1 份（共 1 份）：打印机需要登录")),
              QStringLiteral("打印机拒绝了第 1 份（共 1 份）：打印机需要登录"));
}

TEST(ReasonToolTip, ChineseFirstThenTheOriginal) {
    // The second line repeats the whole original reason, not just its foreign tail.
    EXPECT_EQ(ReasonToolTip(QStringLiteral("无法打开文档：Permission denied")),
              QStringLiteral("无法打开文档：没有读取权限\n无法打开文档：Permission denied"));
    EXPECT_EQ(ReasonToolTip(QStringLiteral("无法打开文档")), QStringLiteral("无法打开文档"));
}

namespace {

struct OutcomeCase {
    const char* name;
    DocumentOutcome outcome;
    const char* reason;
};

// Starts from a two-page document, fully rendered, with one copy requested. adjust runs last, so a
// row can override any of these defaults; being a plain function pointer, it takes only lambdas
// without captures.
DocumentOutcome Outcome(OutcomeKind kind, const char* detail, void (*adjust)(DocumentOutcome&) = nullptr) {
    DocumentOutcome outcome;
    outcome.kind = kind;
    outcome.detail = QString::fromUtf8(detail);
    outcome.reached = true;
    outcome.pageCount = 2;
    outcome.pagesRendered = 2;
    outcome.copiesRequested = 1;
    if (adjust)
        adjust(outcome);
    return outcome;
}

class OutcomeReasonTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeReasonTest, StartsWithItsOwnPhrase) {
    EXPECT_EQ(GetParam().outcome.reason().toStdString(), GetParam().reason);
}

// The print system down (no connection made) against one that broke off; a document without pages,
// damaged or made so.
const OutcomeCase kOutcomeCases[] = {
    {"print_system_down",
     Outcome(OutcomeKind::PrinterUnreachable, "打印系统未运行（127.0.0.1:631）",
             [](DocumentOutcome& o) {
                 // The next row has the same kind without this flag, and its text opens with
                 // 打印系统连接中断 instead of 无法连接打印系统.
                 o.printSystem.unreached = true;
                 o.failedCopy = 1;
             }),
     "无法连接打印系统：打印系统未运行（127.0.0.1:631）"},
    {"connection_broken",
     Outcome(OutcomeKind::PrinterUnreachable, "连接中断", [](DocumentOutcome& o) { o.failedCopy = 1; }),
     "打印系统连接中断：连接中断"},
    {"damaged_without_pages",
     Outcome(OutcomeKind::NoPrintablePage, "", [](DocumentOutcome& o) { o.damaged = true; }), "文档已损坏"},
    {"without_pages", Outcome(OutcomeKind::NoPrintablePage, ""), "文档没有可打印的页面"},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, OutcomeReasonTest, testing::ValuesIn(kOutcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase>& row) { return row.param.name; });

} // namespace
