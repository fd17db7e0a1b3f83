#include "cli/document_report.h"
#include "platform/file_names.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

TEST(DocumentReport, EveryLineStaysOneLineWhateverTheNamesHold) {
    struct Case {
        QByteArray bytes;
        QByteArray terminal, pipe;
    };
    const Case cases[] = {
        {"x\nfake.pdf\t完成", "x\\nfake.pdf\\t完成", "x\\nfake.pdf\\t完成"},
        {"a\\n.pdf", "a\\\\n.pdf", "a\\\\n.pdf"}, // a real backslash stays distinct from an escape
        {"cr\r bell\a esc\x1b[2J del\x7f", "cr\\r bell\\x07 esc\\x1b[2J del\\x7f",
         "cr\\r bell\\x07 esc\\x1b[2J del\\x7f"},
        {"caf\xe9 \xff.pdf", "caf\\xe9 \\xff.pdf",
         "caf\xe9 \xff.pdf"}, // not UTF-8: raw bytes only off a terminal
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m",
         "\xc2\x9b"
         "31m"}, // a C1 control sequence introducer
        {"\xed\xa0\x80 \xc0\xaf", "\\xed\\xa0\\x80 \\xc0\\xaf",
         "\xed\xa0\x80 \xc0\xaf"}, // surrogate, overlong
        {"中文 \"引号\".pdf", "中文 \"引号\".pdf", "中文 \"引号\".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(EscapeForLine(c.bytes, true), c.terminal);
        EXPECT_EQ(EscapeForLine(c.bytes, false), c.pipe);
    }

    DocumentReport failed;
    failed.path = "/d/x\nfake.pdf\t完成";
    failed.reason = "无法打开\t原因\n第二行";
    EXPECT_EQ(FormatReportLine(failed, false), "/d/x\\nfake.pdf\\t完成\t失败：无法打开\\t原因\\n第二行\n");
    DocumentReport printed;
    printed.path = "/d/ok.pdf";
    printed.printed = true;
    EXPECT_EQ(FormatReportLine(printed, true), "/d/ok.pdf\t完成\n");
}

// Scripts get the path as given back byte for byte, and every field, from one line of JSON.
TEST(DocumentReport, JsonGivesThePathBackByteForByte) {
    DocumentReport report;
    report.givenPath = "dir/caf\xe9\n\"q\"\\ \x01.pdf";
    report.path = "/abs/" + report.givenPath;
    report.reasonKind = "page_failed";
    report.reason = "第 2 至 3 页未能渲染：cannot render page: \"x\"\t";
    report.pages = 3;
    report.pagesRendered = 1;
    report.copiesRequested = 2;
    const QByteArray json = FormatReportJson(report);
    ASSERT_TRUE(json.endsWith('\n'));
    EXPECT_EQ(json.count('\n'), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    // A byte that is not UTF-8 comes as U+DC80..U+DCFF, the form the file-name layer turns back into it.
    EXPECT_EQ(NativeFromPath(object["path"].toString()), report.givenPath);
    EXPECT_EQ(object["outcome"].toString(), "failed");
    EXPECT_EQ(object["reason_kind"].toString(), "page_failed");
    EXPECT_EQ(object["reason"].toString(), report.reason);
    EXPECT_EQ(object["pages"].toInt(), 3);
    EXPECT_EQ(object["pages_rendered"].toInt(), 1);
    EXPECT_EQ(object["copies_requested"].toInt(), 2);
    EXPECT_EQ(object["copies_accepted"].toInt(), 0);
}

} // namespace
