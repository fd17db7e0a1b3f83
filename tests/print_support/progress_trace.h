#pragma once
// Records the progress events that reach it as short codes, in arrival order: "P<index>" for a page,
// "D<index>" for a document; with pages counted, ".<pagesDone>" follows ("P0.1", "D0.0").

#include "engine/batch/print_job.h"

#include <QObject>
#include <QStringList>

class ProgressTrace : public QObject {
public:
    explicit ProgressTrace(bool withPagesDone = false) : m_withPagesDone(withPagesDone) {}

    bool event(QEvent* event) override {
        if (event->type() != WM_PRINT_PROGRESS)
            return QObject::event(event);
        const auto* progress = static_cast<PrintProgressEvent*>(event);
        QString code = QStringLiteral("%1%2")
                           .arg(progress->kind == PrintProgressEvent::Kind::PageDone ? QLatin1Char('P')
                                                                                     : QLatin1Char('D'))
                           .arg(progress->index);
        if (m_withPagesDone)
            code += QStringLiteral(".%1").arg(progress->pagesDone);
        seen << code;
        return true;
    }

    QStringList seen;

private:
    const bool m_withPagesDone;
};
