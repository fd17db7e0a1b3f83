#include "engine/batch/batch_report.h"

#include "engine/batch/batch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

namespace {

QString timeText(const QDateTime& time) {
    return time.isValid()
               ? time.toLocalTime().toOffsetFromUtc(time.toLocalTime().offsetFromUtc()).toString(Qt::ISODate)
               : QString();
}

QString jobsText(const QList<int>& ids) {
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(u' ');
}

// Pages (from 0) as the user counts them, in ascending order.
QJsonArray pageNumbers(QList<int> pages) {
    std::sort(pages.begin(), pages.end());
    QJsonArray numbers;
    for (const int page : pages)
        numbers.append(page + 1);
    return numbers;
}

QByteArray csvField(QString text) {
    if (!text.isEmpty() && (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' ||
                            text.front() == u'@' || text.front() == u'\t' || text.front() == u'\r'))
        text.prepend(u'\'');
    text.replace(u'"', QStringLiteral("\"\""));
    return '"' + text.toUtf8() + '"';
}

QByteArray csv(const QList<ReportRow>& rows) {
    QByteArray out("\xEF\xBB\xBF");
    const QStringList header{QStringLiteral("文件"),     QStringLiteral("页数"),
                             QStringLiteral("份数"),     QStringLiteral("打印机"),
                             QStringLiteral("打印设置"), QStringLiteral("结果"),
                             QStringLiteral("原因"),     QStringLiteral("任务编号"),
                             QStringLiteral("开始时间"), QStringLiteral("结束时间")};
    QByteArrayList fields;
    for (const QString& name : header)
        fields << csvField(name);
    out += fields.join(',') + "\r\n";
    for (const ReportRow& row : rows) {
        fields = {csvField(row.file),
                  csvField(row.pages > 0 ? QString::number(row.pages) : QString()),
                  csvField(QString::number(row.copies)),
                  csvField(row.printer),
                  csvField(QString::fromUtf8(row.ticket.isEmpty() ? QByteArray("{}") : row.ticket)),
                  csvField(row.outcomeText),
                  csvField(row.reason),
                  csvField(jobsText(row.jobIds)),
                  csvField(timeText(row.started)),
                  csvField(timeText(row.ended))};
        out += fields.join(',') + "\r\n";
    }
    return out;
}

QByteArray json(const QList<ReportRow>& rows) {
    QJsonArray array;
    for (const ReportRow& row : rows) {
        QJsonObject object;
        object.insert(QStringLiteral("file"), row.file);
        object.insert(QStringLiteral("pages"), row.pages);
        object.insert(QStringLiteral("copies"), row.copies);
        object.insert(QStringLiteral("printer"), row.printer);
        const QJsonDocument ticket = QJsonDocument::fromJson(row.ticket);
        object.insert(QStringLiteral("ticket"), ticket.isObject() ? ticket.object() : QJsonObject());
        object.insert(QStringLiteral("outcome"), QString::fromUtf8(row.outcome));
        object.insert(QStringLiteral("outcome_text"), row.outcomeText);
        object.insert(QStringLiteral("reason"), row.reason);
        QJsonArray jobs;
        for (int id : row.jobIds)
            jobs.append(id);
        object.insert(QStringLiteral("job_ids"), jobs);
        if (!row.printedPages.isEmpty() || !row.failedPages.isEmpty()) {
            object.insert(QStringLiteral("printed_pages"), pageNumbers(row.printedPages));
            object.insert(QStringLiteral("failed_pages"), pageNumbers(row.failedPages));
        }
        object.insert(QStringLiteral("started"),
                      row.started.isValid() ? QJsonValue(timeText(row.started)) : QJsonValue());
        object.insert(QStringLiteral("ended"),
                      row.ended.isValid() ? QJsonValue(timeText(row.ended)) : QJsonValue());
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

QByteArray BatchTicketJson(const Batch& batch, const QString& printer, qsizetype document) {
    const PrintTicket& ticket = document < 0 ? batch.ticket : batch.ticketFor(document);
    QJsonObject object;
    object.insert(QStringLiteral("printer"),
                  batch.destination.isPdfFolder() ? QStringLiteral("打印到PDF文件") : printer);
    object.insert(QStringLiteral("copies"), ticket.copies);
    object.insert(QStringLiteral("orientation"), batch.orientation == Orientation::Landscape
                                                     ? QStringLiteral("landscape")
                                                     : QStringLiteral("portrait"));
    object.insert(QStringLiteral("quality"),
                  ticket.quality == PrintQuality::Fine ? QStringLiteral("fine") : QStringLiteral("standard"));
    if (!ticket.pages.everyPage()) {
        QString pages = ticket.pages.ranges.trimmed();
        if (ticket.pages.subset == PageSubset::Odd)
            pages += QStringLiteral(" odd");
        else if (ticket.pages.subset == PageSubset::Even)
            pages += QStringLiteral(" even");
        if (ticket.pages.reverse)
            pages += QStringLiteral(" reverse");
        object.insert(QStringLiteral("pages"), pages.trimmed());
    }
    if (ticket.paper.kind == PaperChoice::Kind::Named)
        object.insert(QStringLiteral("media"), QString::fromUtf8(ticket.paper.media));
    else if (ticket.paper.kind == PaperChoice::Kind::ByPageSize)
        object.insert(QStringLiteral("media"), QStringLiteral("by-page-size"));
    if (!ticket.tray.isEmpty())
        object.insert(QStringLiteral("tray"), QString::fromUtf8(ticket.tray));
    if (ticket.options.sides != Sides::QueueDefault)
        object.insert(QStringLiteral("sides"), QString::fromUtf8(SidesKeyword(ticket.options.sides)));
    if (ticket.options.color != ColorMode::QueueDefault)
        object.insert(QStringLiteral("color"), QString::fromUtf8(ColorModeKeyword(ticket.options.color)));
    if (ticket.manualDuplex != ManualDuplex::Off)
        object.insert(QStringLiteral("manual_duplex"), ManualDuplexKeyword(ticket.manualDuplex));
    if (ticket.imposing.numberUp > 1)
        object.insert(QStringLiteral("number_up"), ticket.imposing.numberUp);
    if (ticket.imposing.booklet)
        object.insert(QStringLiteral("booklet"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray WriteReport(const QList<ReportRow>& rows, ReportFormat format) {
    return format == ReportFormat::Csv ? csv(rows) : json(rows);
}
