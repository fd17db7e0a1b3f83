/*
 * Turns the recorded outcome of a printed document into the one line of text a user reads, and
 * tallies the outcomes of a batch. DocumentOutcome::reason() picks a phrase by kind and reads the
 * counters and page lists that go with it, leaning on PageSpanText for pages and CopyCounts for
 * copies. The text is built from the fields as they stand at the call, so they must be filled in
 * first. BatchTotals::count works from the kind alone.
 */
#include "engine/batch/print_job.h"

#include "engine/batch/print_ticket.h"
#include "platform/reason_text.h"

#include <QStringList>
#include <algorithm>

namespace {

// copy counts from 1, as failedCopy does: 2 and 3 give "第 2 份（共 3 份）".
QString copyOf(int copy, int copies) {
    return QStringLiteral("第 %1 份（共 %2 份）").arg(copy).arg(copies);
}

} // namespace

// Counts of zero are left out, so 2 printed and 1 failed give "已打印 2 份，1 份失败". With all four at
// zero the result is empty, which reason() uses to tell that no copy has a known end yet. Copies
// still waiting are in none of the counts and so are not mentioned.
QString CopyCounts(const DocumentOutcome& outcome) {
    QStringList parts;
    if (outcome.copiesPrinted > 0)
        parts << QStringLiteral("已打印 %1 份").arg(outcome.copiesPrinted);
    if (outcome.copiesCancelled > 0)
        parts << QStringLiteral("已取消 %1 份").arg(outcome.copiesCancelled);
    if (outcome.copiesFailed > 0)
        parts << QStringLiteral("%1 份失败").arg(outcome.copiesFailed);
    if (outcome.copiesUnconfirmed > 0)
        parts << QStringLiteral("%1 份未确认").arg(outcome.copiesUnconfirmed);
    return parts.join(QStringLiteral("，"));
}

// Works on a sorted copy because SpansOfPages joins a page only to the one right before it in the
// list. Pages {4, 0, 3} are sorted to {0, 3, 4} and read "第 1、4 至 5 页"; unsorted they would fall
// into three spans. The caller's list keeps its print order.
QString PageSpanText(const QList<int>& pages) {
    QList<int> ascending = pages;
    std::sort(ascending.begin(), ascending.end());
    QStringList parts;
    for (const PageSpan& span : SpansOfPages(ascending))
        parts << (span.first == span.last ? QString::number(span.first)
                                          : QStringLiteral("%1 至 %2").arg(span.first).arg(span.last));
    return QStringLiteral("第 %1 页").arg(parts.join(QStringLiteral("、")));
}

QString DocumentOutcome::reason() const {
    switch (kind) {
    case OutcomeKind::Printed:
        return {};
    case OutcomeKind::PasswordMissing:
        return QStringLiteral("未提供密码");
    case OutcomeKind::PasswordWrong:
        return QStringLiteral("密码不正确");
    case OutcomeKind::CannotOpen:
        return WithDetail(QStringLiteral("无法打开文档"), detail);
    case OutcomeKind::NotRegularFile:
        return WithDetail(QStringLiteral("不是文件"), detail);
    case OutcomeKind::NoPrintablePage:
        return WithDetail(damaged ? QStringLiteral("文档已损坏") : QStringLiteral("文档没有可打印的页面"),
                          detail);
    // A partly printed document names both the printed and the failed pages and returns at once.
    // Otherwise the text grows in steps: the failed pages, then how many copies of the others went
    // out, then what became of those copies.
    case OutcomeKind::PageFailed: {
        if (partlyPrinted())
            return WithDetail(QStringLiteral("部分打印：%1已打印，%2失败")
                                  .arg(PageSpanText(printedPages), PageSpanText(failedPages)),
                              pageTimedOut ? QStringLiteral("页面渲染超时") : detail);
        // The pages not printed by their own numbers: the failing one and those after it.
        QList<int> failed = failedPages;
        // pagesRendered is a count, so it is also the index from 0 of the first page that did not
        // render. With 3 of 5 pages rendered, indices 3 and 4 are listed and shown as "第 4 至 5 页".
        if (failed.isEmpty()) {
            for (int page = pagesRendered; page < pageCount; ++page)
                failed << page;
        }
        const QString pages = PageSpanText(failed);
        // A timeout is its own explanation, so detail is left out in that case.
        QString text = pageTimedOut ? QStringLiteral("页面渲染超时：%1").arg(pages)
                                    : WithDetail(QStringLiteral("页面渲染失败：%1").arg(pages), detail);
        if (pagesRendered > 0 && copiesAccepted < copiesRequested)
            text += QStringLiteral("；其余页面只送出了 %1/%2 份").arg(copiesAccepted).arg(copiesRequested);
        // The pages that went out and were not all confirmed printed: what became of their copies.
        if (const QString counts = CopyCounts(*this); !sentPages.isEmpty())
            text += counts.isEmpty() ? QStringLiteral("；%1已送出").arg(PageSpanText(sentPages))
                                     : QStringLiteral("；%1：%2").arg(PageSpanText(sentPages), counts);
        return text;
    }
    case OutcomeKind::PrinterRefused:
        return WithDetail(QStringLiteral("打印机拒绝了%1").arg(copyOf(failedCopy, copiesRequested)), detail);
    case OutcomeKind::PrinterUnreachable:
        // Not one exchange took place: the print system itself is down or out of reach.
        if (printSystem.unreached && copiesAccepted == 0)
            return WithDetail(QStringLiteral("无法连接打印系统"), detail);
        // The copy is numbered only when something came before it: an accepted copy, or a failed
        // copy later than the first. A break on the very first copy gets the plain phrase.
        return WithDetail(
            copiesAccepted > 0 || failedCopy > 1
                ? QStringLiteral("打印系统连接中断（%1）").arg(copyOf(failedCopy, copiesRequested))
                : QStringLiteral("打印系统连接中断"),
            detail);
    case OutcomeKind::OutputNotWritable:
        return WithDetail(QStringLiteral("无法写入输出文件"), detail);
    case OutcomeKind::JobDocumentFailed:
        return WithDetail(QStringLiteral("无法写入打印文档"), detail);
    case OutcomeKind::ScratchFolderFailed:
        return WithDetail(QStringLiteral("无法创建临时文件夹"), detail);
    case OutcomeKind::JobAborted:
        return WithDetail(QStringLiteral("打印系统中止了第 %1 份").arg(failedCopy), detail);
    case OutcomeKind::JobCanceled:
        return WithDetail(QStringLiteral("第 %1 份已被取消").arg(failedCopy), detail);
    case OutcomeKind::CopiesOutOfRange:
        return QStringLiteral("打印份数必须在 %1 到 %2 之间（现为 %3）")
            .arg(kMinCopies)
            .arg(kMaxCopies)
            .arg(copiesRequested);
    case OutcomeKind::Unconfirmed:
        return WithDetail(QStringLiteral("未确认"), detail);
    case OutcomeKind::PrinterDeleted:
        return WithDetail(QStringLiteral("打印机已被删除"), detail);
    // Every copy was accepted in both kinds, so there is no failure to give a reason for.
    case OutcomeKind::Pending:
    case OutcomeKind::Submitted:
        return {};
    // detail is shown with no phrase before it, so whoever sets this kind must put a complete
    // message there.
    case OutcomeKind::PagesNotInDocument:
        return detail;
    case OutcomeKind::SettingNotSupported:
        return WithDetail(QStringLiteral("打印机不支持所选设置"), detail);
    // The checks run from the least progress to the most. A document not reached has no figures to
    // show, and a given detail goes before them. After 3 of 10 pages the page figure is shown;
    // with all 10 rendered, the copies sent say how far it got.
    case OutcomeKind::Stopped:
        if (!reached)
            return QStringLiteral("已停止");
        if (!detail.isEmpty())
            return WithDetail(QStringLiteral("已停止"), detail);
        if (pagesRendered < pageCount || pageCount == 0)
            return QStringLiteral("已停止：已处理 %1/%2 页").arg(pagesRendered).arg(pageCount);
        return QStringLiteral("已停止：已送出 %1/%2 份").arg(copiesAccepted).arg(copiesRequested);
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new kind without a phrase.
    return {};
}

// Raises exactly one counter per call and does not notice repeats, so call it once per document,
// with the final outcome. stopped and outputFolder are not touched here.
void BatchTotals::count(const DocumentOutcome& outcome) {
    switch (outcome.kind) {
    case OutcomeKind::Printed:
        ++printed;
        break;
    case OutcomeKind::Stopped:
        ++stoppedDocuments;
        break;
    case OutcomeKind::Unconfirmed:
        ++unconfirmed;
        break;
    case OutcomeKind::Pending:
        ++pending;
        break;
    case OutcomeKind::Submitted:
        ++submitted;
        break;
    // Each kind not named above is a failure, JobCanceled and PageFailed included. A new kind that
    // is not a failure needs its own case, or it will be counted here.
    default:
        ++failed;
        break;
    }
}
