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
        // Line ends to Unicode-aware readers (NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR), on a terminal or
        // not.
        {"a\xc2\x85"
         "b\xe2\x80\xa8"
         "c\xe2\x80\xa9"
         "d",
         "a\\xc2\\x85b\\xe2\\x80\\xa8c\\xe2\\x80\\xa9d", "a\\xc2\\x85b\\xe2\\x80\\xa8c\\xe2\\x80\\xa9d"},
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
    printed.outcome = ReportOutcome::Printed;
    EXPECT_EQ(FormatReportLine(printed, true), "/d/ok.pdf\t完成\n");
    DocumentReport notReached;
    notReached.path = "/d/later.pdf";
    notReached.outcome = ReportOutcome::Stopped;
    EXPECT_EQ(FormatReportLine(notReached, false), "/d/later.pdf\t已停止\n");
    DocumentReport cutShort = notReached;
    cutShort.reason = "已停止：已处理 2/60 页";
    EXPECT_EQ(FormatReportLine(cutShort, false), "/d/later.pdf\t已停止：已处理 2/60 页\n");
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
    // No answer from the print system: nulls, not zeros or empty names.
    for (const char* field : {"ipp_status", "ipp_status_code", "http_status"}) {
        SCOPED_TRACE(field);
        EXPECT_TRUE(object.contains(field));
        EXPECT_TRUE(object[field].isNull());
    }
}

// The print system's answer comes as values a script can test; a stopped document is neither printed nor
// failed; a line separator in a name cannot split the object's line.
TEST(DocumentReport, JsonCarriesThePrintSystemsAnswerAndTheStop) {
    DocumentReport refused;
    refused.givenPath = "a\xe2\x80\xa8"
                        "b.pdf";
    refused.reasonKind = "printer_refused";
    refused.ippStatus = "server-error-not-accepting-jobs";
    refused.ippStatusCode = 0x0506;
    refused.httpStatus = 200;
    const QByteArray json = FormatReportJson(refused);
    EXPECT_FALSE(json.contains("\xe2\x80\xa8")) << json.constData();
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object["path"].toString(), QString::fromUtf8("a\u2028b.pdf"));
    EXPECT_EQ(object["outcome"].toString(), "failed");
    EXPECT_EQ(object["ipp_status"].toString(), "server-error-not-accepting-jobs");
    EXPECT_EQ(object["ipp_status_code"].toInt(-1), 1286);
    EXPECT_EQ(object["http_status"].toInt(-1), 200);

    DocumentReport stopped;
    stopped.outcome = ReportOutcome::Stopped;
    stopped.reasonKind = "stopped";
    EXPECT_EQ(QJsonDocument::fromJson(FormatReportJson(stopped)).object()["outcome"].toString(), "stopped");
}

} // namespace
