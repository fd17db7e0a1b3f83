#include "engine/render_client/fine_document.h"

#include "engine/common/document_file.h"
#include "engine/render_client/render_process.h"
#include "platform/file_names.h"
#include "platform/reason_text.h"

#include <QFile>

FineDocument MakeFineDocument(const QString& documentPath, const QString& scratchFolder,
                              const PrintableArea& area, Orientation orientation, const PageProgress& onPage,
                              const RenderLimits& limits, const PagePlanner& planner) {
    FineDocument document;
    RenderOutcome& rendered = document.rendered;
    const QByteArray nativePath = NativeFromPath(documentPath);
    const DocumentFile file = OpenDocumentFile(nativePath);
    if (!file.fd.valid()) {
        ReportRenderFailure(file.logLine);
        rendered.failure = file.failure;
        rendered.reason = file.reason;
        return document;
    }
    // The document is opened and written in a render process, as pages are drawn in the standard mode: a
    // document that cannot print fails in the same words, and no page can hold up the batch. Pages that go
    // as sheets are few: they are drawn without waiting for the batch's page memory.
    RenderProcessLease process(RenderProcessAddressSpace(limits));
    RenderLimits childLimits = limits;
    childLimits.memory = nullptr;
    const QString folder =
        scratchFolder.endsWith(QLatin1Char('/')) ? scratchFolder : scratchFolder + QLatin1Char('/');
    QList<QSizeF> pageSizes;
    if (!OpenInRenderProcess(process, file, nativePath, folder, orientation, childLimits, rendered,
                             planner.wantsPageSizes ? &pageSizes : nullptr))
        return document;
    PagePlan plan =
        planner ? planner.plan(rendered.pageCount, pageSizes) : EveryPage(rendered.pageCount, area);
    if (plan.refused()) {
        rendered.failure = RenderFailure::PagesNotInDocument;
        rendered.reason = plan.refusal;
        return document;
    }
    // Pages that go as rasters go at the printer's resolution, whatever their paper.
    for (PrintableArea& paper : plan.areas)
        paper.dpi = area.dpi;
    for (PrintableArea& paper : plan.sideAreas)
        paper.dpi = area.dpi;
    rendered.note = plan.note;

    const QString jobFile = folder + QStringLiteral("fine-job.pdf");
    const FineJobOutcome job = process->writeFineJob(plan, jobFile, childLimits, onPage);
    rendered.pagesRendered = job.pagesWritten;
    document.jobPages = plan.imposed() ? job.sidesWritten : job.pagesWritten;
    if (job.result.failed()) {
        if (job.result.failure != RenderFailure::Stopped && !job.result.logLine.isEmpty())
            ReportRenderFailure(job.result.logLine);
        rendered.failure = job.result.failure;
        rendered.reason = job.result.reason;
        rendered.mupdfError = job.result.mupdfError;
    }
    if (!job.fileError.isEmpty()) {
        rendered.failure = RenderFailure::JobDocumentFailed;
        rendered.reason = QStringLiteral("“%1”：%2").arg(jobFile, job.fileError);
        QFile::remove(jobFile);
        return document;
    }
    // A killed render process leaves no job; one that ended early by itself saved the pages before.
    if (document.jobPages > 0 && rendered.failure != RenderFailure::Stopped && QFile::exists(jobFile))
        document.jobFile = jobFile;
    if (!job.rasterPages.isEmpty())
        document.note = QStringLiteral("第 %1 页无法按精细模式打印，已按 %2 dpi 图像打印：%3")
                            .arg(PageNumberList(job.rasterPages))
                            .arg(job.rasterDpi)
                            .arg(job.rasterReason);
    return document;
}
