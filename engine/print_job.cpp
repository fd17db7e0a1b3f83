#include "print_job.h"

QStringList g_printQueue;
PrintSettings g_printSettings;

QString DocumentOutcome::reason() const {
    if (printed())
        return {};
    QStringList parts;
    if (!renderError.isEmpty())
        parts << renderError;
    else if (pageCount == 0)
        parts << QStringLiteral("文档没有可打印的页面");
    else if (pagesRendered < pageCount)
        parts << QStringLiteral("只渲染了 %1/%2 页").arg(pagesRendered).arg(pageCount);
    if (!printError.isEmpty())
        parts << printError;
    else if (pageCount > 0 && copiesAccepted < copiesRequested)
        parts << QStringLiteral("打印系统只接受了 %1/%2 份").arg(copiesAccepted).arg(copiesRequested);
    return parts.join(QStringLiteral("；"));
}
