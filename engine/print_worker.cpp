#include "print_worker.h"

#include "page_printer.h"
#include "page_rasteriser.h"
#include "platform/file_finder.h"
#include "print_job.h"
#include "scratch_folder.h"

#include <QCoreApplication>
#include <QFile>

namespace {

void post(QObject* receiver, PrintProgressEvent* event) {
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

QString fileName(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

void ClearScratchFolder(const QString& scratchFolder) {
    for (const FoundEntry& entry : FindMatchingEntries(scratchFolder, QStringLiteral("*.png"))) {
        if (!entry.isDirectory)
            QFile::remove(entry.path);
    }
}

unsigned PrintWorkerProc(QObject* progressReceiver) {
    const ScratchFolder scratch;
    if (scratch.isValid())
        ClearScratchFolder(scratch.path());

    const qsizetype count = g_printQueue.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString documentPath = g_printQueue.at(i);
        const PrintSettings settings = g_printSettings;
        const int index = int(i);

        DocumentOutcome outcome;
        outcome.copiesRequested = settings.copies;
        if (!scratch.isValid()) {
            outcome.renderError = QStringLiteral("无法创建临时文件夹：%1").arg(scratch.errorString());
        } else {
            QStringList pageImages;
            const RenderOutcome rendered = RenderDocumentPages(
                documentPath, scratch.path(), pageImages, settings.landscape,
                [&](int pagesDone, int pageCount) {
                    auto* event =
                        new PrintProgressEvent(PrintProgressEvent::Kind::PageDone, index, documentPath);
                    event->pagesDone = pagesDone;
                    event->pageCount = pageCount;
                    post(progressReceiver, event);
                },
                RenderLimits{nullptr, settings.pageTimeout});
            outcome.pageCount = rendered.pageCount;
            outcome.pagesRendered = rendered.pagesRendered;
            outcome.renderError = rendered.error;

            const PagePrintOutcome printed =
                PrintPageImages(pageImages, settings.printerName, settings.copies, settings.landscape,
                                fileName(documentPath));
            outcome.copiesAccepted = printed.copiesAccepted;
            outcome.printError = printed.error;
            ClearScratchFolder(scratch.path());
        }

        auto* done = new PrintProgressEvent(PrintProgressEvent::Kind::DocumentDone, index, documentPath);
        done->outcome = outcome;
        post(progressReceiver, done);
    }
    post(progressReceiver, new PrintProgressEvent(PrintProgressEvent::Kind::BatchDone, -1, QString()));
    return 0;
}
