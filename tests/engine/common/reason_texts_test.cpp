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
    EXPECT_EQ(ChineseReason(QString::fromUtf8(c.reason)).toStdString(), c.chinese);
}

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

INSTANTIATE_TEST_SUITE_P(Reasons, ChineseReasonTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReasonCase>& row) { return row.param.name; });

} // namespace

// The tooltip keeps the original words after the Chinese ones, and only when they differ.
// The command line's line: the same Chinese reason, the library's words in brackets after it.
TEST(ReasonLine, ChineseFirstThenTheLibrarysWords) {
    EXPECT_EQ(ReasonLine(QStringLiteral("无法打开文档：cannot tell in file")),
              QStringLiteral("无法打开文档：无法读取文件（cannot tell in file）"));
    EXPECT_EQ(ReasonLine(QStringLiteral("打印机拒绝了第 1 份（共 1 份）：打印机需要登录")),
              QStringLiteral("打印机拒绝了第 1 份（共 1 份）：打印机需要登录"));
}

TEST(ReasonToolTip, ChineseFirstThenTheOriginal) {
    EXPECT_EQ(ReasonToolTip(QStringLiteral("无法打开文档：Permission denied")),
              QStringLiteral("无法打开文档：没有读取权限\n无法打开文档：Permission denied"));
    EXPECT_EQ(ReasonToolTip(QStringLiteral("无法打开文档")), QStringLiteral("无法打开文档"));
}
