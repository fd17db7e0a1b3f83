/*
 * Holds the batch's two shared inputs and turns a document's outcome into one line for the user,
 * joining the rendering problem, if there is one, with the printing problem.
 */
#include "print_job.h"

QStringList g_printQueue;
PrintSettings g_printSettings;

QString DocumentOutcome::reason() const {
    if (printed())
        return {};
    QStringList parts;
    if (pageCount == 0) {
        parts << (renderError.isEmpty() ? QStringLiteral("文档没有可打印的页面") : renderError);
    } else if (pagesRendered < pageCount) {
        // Rendering stops at the first page that fails: that page and every one after it are missing.
        const int first = pagesRendered + 1;
        // With 5 pages and 2 rendered, first is 3 and the text names pages 3 to 5; with 4
        // rendered, it names page 5 alone.
        const QString pages = first == pageCount ? QStringLiteral("第 %1 页").arg(first)
                                                 : QStringLiteral("第 %1 至 %2 页").arg(first).arg(pageCount);
        parts << (renderError.isEmpty() ? QStringLiteral("%1未能渲染").arg(pages)
                                        : QStringLiteral("%1未能渲染：%2").arg(pages, renderError));
    } else if (!renderError.isEmpty()) {
        parts << renderError;
    }
    if (!printError.isEmpty())
        parts << printError;
    else if (pagesRendered > 0 && copiesAccepted < copiesRequested)
        parts << QStringLiteral("打印系统只接受了 %1/%2 份").arg(copiesAccepted).arg(copiesRequested);
    return parts.join(QStringLiteral("；"));
}
