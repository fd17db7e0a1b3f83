/*
 * Turns the state keywords and messages of a printer and a job into one short Chinese phrase.
 * Keywords are looked up in one table and backend sentences in another, and an empty string stands
 * for nothing worth saying. WhatHoldsTheJob gathers the texts in order, the printer's before the
 * job's, drops repeats, and turns to the free-text message only when the keywords gave nothing.
 */
#include "engine/followup/printer_reasons.h"

#include <QStringList>

namespace {

struct ReasonText {
    // Compared as Latin-1 and in full; in kMessages it holds a whole sentence, final period
    // included.
    const char* keyword;
    const char* text;
};

// IPP's printer-state-reasons and job-state-reasons that a user can do something about, or should know.
constexpr ReasonText kReasons[] = {
    {"media-empty", "缺纸"},
    {"media-needed", "需要装纸"},
    {"media-jam", "卡纸"},
    {"media-low", "纸张不足"},
    {"door-open", "机门打开"},
    {"cover-open", "机盖打开"},
    {"interlock-open", "机盖打开"},
    {"offline", "打印机脱机"},
    {"paused", "打印队列已暂停"},
    {"shutdown", "打印机已关闭"},
    {"toner-empty", "墨粉用完"},
    {"toner-low", "墨粉不足"},
    {"marker-supply-empty", "墨水或墨粉用完"},
    {"marker-supply-low", "墨水或墨粉不足"},
    {"marker-waste-full", "废粉盒已满"},
    {"input-tray-missing", "缺少纸盒"},
    {"output-tray-missing", "缺少出纸盒"},
    {"output-area-full", "出纸盒已满"},
    {"spool-area-full", "打印系统存储已满"},
    {"connecting-to-device", "正在连接打印机"},
    {"timed-out", "打印机没有响应"},
    {"stopped-partly", "打印机部分停止"},
    {"fuser-over-temp", "定影器过热"},
    {"job-hold-until-specified", "打印任务被挂起"},
    {"job-held-for-review", "打印任务等待审核"},
    {"printer-stopped", "打印队列已暂停"},
    {"cups-missing-filter", "打印系统缺少所需的过滤器"},
    {"job-completed-with-errors", "打印出错"},
    {"resources-are-not-ready", "打印机暂时无法处理，稍后重试"},
    {"cups-insecure-filter", "打印系统的过滤器不安全"},
    {"job-password-wait", "打印任务等待密码"},
    {"job-canceled-at-device", "打印任务在打印机上被取消"},
    {"account-authorization-failed", "打印机需要登录"},
    {"cups-waiting-for-job-completed", "等待打印机完成上一个作业"},
};

// What CUPS's own backends say when no reason keyword is set.
constexpr ReasonText kMessages[] = {
    {"The printer may not exist or is unavailable at this time.", "无法连接打印机"},
    {"Filter failed", "打印系统转换文档失败"},
    {"Printer is not responding.", "打印机没有响应"},
};

// Keywords that mean no trouble, or only repeat what the state says.
bool saysNothing(const QString& keyword) {
    // Matched before any severity suffix is cut, so document-format-error has to stand here in
    // full.
    static const QStringList quiet = {
        QStringLiteral("none"),
        QStringLiteral("job-incoming"),
        QStringLiteral("job-queued"),
        QStringLiteral("job-printing"),
        QStringLiteral("job-transforming"),
        QStringLiteral("job-data-insufficient"),
        QStringLiteral("processing-to-stop-point"),
        QStringLiteral("job-completed-successfully"),
        QStringLiteral("printer-stopped-partly"),
        QStringLiteral("moving-to-paused"),
        QStringLiteral("job-fetchable"),
        QStringLiteral("document-format-error"),
    };
    return quiet.contains(keyword);
}

QString messageText(const QString& message) {
    for (const ReasonText& known : kMessages) {
        if (message == QLatin1String(known.keyword))
            return QString::fromUtf8(known.text);
    }
    return {};
}

// Different keywords can share a text: cover-open and interlock-open together give "机盖打开" once.
void addOnce(QStringList& texts, const QString& text) {
    if (!text.isEmpty() && !texts.contains(text))
        texts << text;
}

} // namespace

QString PrinterReasonText(const QString& keyword) {
    if (saysNothing(keyword))
        return {};
    QString base = keyword;
    // Cuts at most one of each suffix, in this order: media-low-report becomes media-low, while
    // job-completed-with-errors stays whole because it ends in "-errors".
    for (const char* suffix : {"-error", "-warning", "-report"}) {
        if (base.endsWith(QLatin1String(suffix)))
            base.chop(qsizetype(qstrlen(suffix)));
    }
    // The table comes before the report test below, so media-low-report still gives "纸张不足", while
    // a report with an unknown keyword gives nothing.
    for (const ReasonText& reason : kReasons) {
        if (base == QLatin1String(reason.keyword))
            return QString::fromUtf8(reason.text);
    }
    // A report is only for information; the others say something, in a general phrase naming the keyword.
    return keyword.endsWith(QLatin1String("-report")) ? QString()
                                                      : QStringLiteral("打印机报告了问题（%1）").arg(base);
}

QString WhatHoldsTheJob(const PrinterStatus& printer, const JobStatus& job) {
    QStringList texts;
    for (const QString& keyword : printer.reasons)
        addOnce(texts, PrinterReasonText(keyword));
    // Tested before the job's reasons are added, so only the printer's own reasons suppress this
    // text. A job reason of printer-stopped yields the same words and is not added twice.
    if (printer.stopped && texts.isEmpty())
        texts << QStringLiteral("打印队列已暂停");
    for (const QString& keyword : job.reasons)
        addOnce(texts, PrinterReasonText(keyword));
    // The job's message is read only when the printer's is empty; a printer message missing from
    // kMessages leaves the result empty.
    if (texts.isEmpty())
        addOnce(texts, messageText(printer.message.isEmpty() ? job.printerMessage : printer.message));
    return texts.join(QStringLiteral("，"));
}
