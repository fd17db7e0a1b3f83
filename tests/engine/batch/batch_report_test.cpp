// The batch report read back as a spreadsheet and a script would read it: every field as written, whatever
// the file names and reasons hold, and no field a spreadsheet would run as a formula.

#include "engine/batch/batch_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// RFC 4180, as spreadsheets read it: quoted fields, doubled quotes, CRLF between records.
QList<QStringList> parseCsv(const QString& text) {
    // A record is stored only at its CRLF, so text after the last CRLF is dropped and the final
    // record needs one too. For example, a,"b,c" and a CRLF give one record of two fields, a and
    // b,c.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // This test must come before the one for a closing quote: in "a""b" the second quote
            // is followed by another, so both are consumed as one quote character and the field
            // stays open, giving a"b.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // Commas and line ends inside quotes are part of the field.
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << field;
            // Clearing here keeps empty fields: two commas in a row add an empty string, so later
            // columns keep their index.
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            // A lone carriage return or line feed also lands here and stays in the field, as only
            // the pair ends a record.
            field += c;
        }
    }
    return records;
}

// The first row fills every field but the reason, with a comma and quotes in its file name. The
// second starts its name like a formula, holds a line feed, and leaves pages, ticket, job ids and
// end time unset.
QList<ReportRow> sampleRows() {
    ReportRow printed;
    printed.file = QStringLiteral("/纸/季度报告, \"终稿\".pdf");
    printed.pages = 3;
    printed.copies = 2;
    printed.printer = QStringLiteral("Office");
    // JSON text with commas and quotes of its own, so it also tests the quoting of a CSV field.
    printed.ticket = R"({"copies":2,"sides":"two-sided-long-edge"})";
    printed.outcome = "printed";
    printed.outcomeText = QStringLiteral("完成");
    printed.jobIds = {17, 18};
    printed.started = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    printed.ended = printed.started.addSecs(12);
    ReportRow failed;
    failed.file = QStringLiteral("=HYPERLINK(\"http://x\")\nsecond line.pdf");
    failed.copies = 1;
    failed.printer = QStringLiteral("Pool");
    failed.outcome = "failed";
    failed.outcomeText = QStringLiteral("失败");
    // The hyphen stands inside the text, not at its start, so the CSV must leave this reason
    // unchanged.
    failed.reason = QStringLiteral("无法打开文档：-bad xref");
    failed.started = printed.started;
    return {printed, failed};
}

TEST(BatchReport, CsvReadsBackFieldForFieldWithAByteOrderMarkAndNoFormulas) {
    const QByteArray csv = WriteReport(sampleRows(), ReportFormat::Csv);
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    // The byte order mark takes three bytes, skipped so that the first heading starts at its own
    // text.
    const QList<QStringList> records = parseCsv(QString::fromUtf8(csv.mid(3)));
    // The heading record and one for each of the two rows.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].join(u'|').toStdString(),
              "文件|页数|份数|打印机|打印设置|结果|原因|任务编号|开始时间|结束时间");
    const QStringList& printed = records[1];
    ASSERT_EQ(printed.size(), 10);
    EXPECT_EQ(printed[0], QStringLiteral("/纸/季度报告, \"终稿\".pdf"));
    EXPECT_EQ(printed[1], QStringLiteral("3"));
    EXPECT_EQ(printed[2], QStringLiteral("2"));
    // Parsing the field as JSON proves that its quotes came through intact, without fixing the
    // order of its keys.
    EXPECT_EQ(QJsonDocument::fromJson(printed[4].toUtf8()).object()[QStringLiteral("sides")].toString(),
              QStringLiteral("two-sided-long-edge"));
    EXPECT_EQ(printed[5], QStringLiteral("完成"));
    EXPECT_EQ(printed[7], QStringLiteral("17 18"));
    // Compared as a moment in time, so the zone in which the text is written does not matter.
    EXPECT_EQ(QDateTime::fromString(printed[8], Qt::ISODate).toSecsSinceEpoch(), 1'800'000'000);
    EXPECT_EQ(QDateTime::fromString(printed[9], Qt::ISODate).toSecsSinceEpoch(), 1'800'000'012);
    const QStringList& failed = records[2];
    ASSERT_EQ(failed.size(), 10);
    // Read as text, never as a formula; the rest of the name as it was, its line feed included.
    EXPECT_EQ(failed[0], QStringLiteral("'=HYPERLINK(\"http://x\")\nsecond line.pdf"));
    // An unset page count is an empty field, not a number.
    EXPECT_EQ(failed[1], QString());
    EXPECT_EQ(failed[6], QStringLiteral("无法打开文档：-bad xref"));
    EXPECT_EQ(failed[9], QString());
}

TEST(BatchReport, JsonReadsBackAsWritten) {
    // Output that is not valid JSON gives an empty array here, which the size check catches.
    const QJsonArray rows = QJsonDocument::fromJson(WriteReport(sampleRows(), ReportFormat::Json)).array();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject printed = rows[0].toObject();
    EXPECT_EQ(printed[QStringLiteral("file")].toString(), QStringLiteral("/纸/季度报告, \"终稿\".pdf"));
    EXPECT_EQ(printed[QStringLiteral("pages")].toInt(), 3);
    EXPECT_EQ(printed[QStringLiteral("copies")].toInt(), 2);
    // The ticket has to be a nested object: if it were written as a string, toObject() would be
    // empty and the count 0.
    EXPECT_EQ(printed[QStringLiteral("ticket")].toObject()[QStringLiteral("copies")].toInt(), 2);
    EXPECT_EQ(printed[QStringLiteral("outcome")].toString(), QStringLiteral("printed"));
    EXPECT_EQ(printed[QStringLiteral("job_ids")].toArray(), (QJsonArray{17, 18}));
    EXPECT_EQ(
        QDateTime::fromString(printed[QStringLiteral("ended")].toString(), Qt::ISODate).toSecsSinceEpoch(),
        1'800'000'012);
    const QJsonObject failed = rows[1].toObject();
    // No apostrophe is put in front here, unlike in the CSV, so a script gets the exact file name.
    EXPECT_EQ(failed[QStringLiteral("file")].toString(),
              QStringLiteral("=HYPERLINK(\"http://x\")\nsecond line.pdf"));
    EXPECT_EQ(failed[QStringLiteral("reason")].toString(), QStringLiteral("无法打开文档：-bad xref"));
    // A missing key would be undefined rather than null, so the key must be written even without
    // an end time.
    EXPECT_TRUE(failed[QStringLiteral("ended")].isNull());
    EXPECT_TRUE(failed[QStringLiteral("job_ids")].toArray().isEmpty());
}

} // namespace
