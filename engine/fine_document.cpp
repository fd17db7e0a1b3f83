/*
 * Writes one document as a single PDF job file in the scratch folder and reports what became of
 * its pages. The file is opened once and shared by the renderer and WriteVectorJob, which calls
 * back into the renderer for the pages it cannot write itself. Each early return leaves jobFile
 * unset, so a caller can tell from it whether there is something to print.
 */
#include "fine_document.h"

#include "document_file.h"
#include "page_renderer.h"
#include "platform/file_names.h"
#include "vector_job.h"

#include <QFile>
#include <cstdio>

namespace {

void reportFailure(const QString& line) {
    // The line and its break go out in one write, then a flush, so that the text does not wait in
    // a buffer.
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}

QString pageNumbers(const QList<int>& pages) {
    QStringList numbers;
    // Indexes count from 0 and readers from 1: pages 0 and 2 come out as “1、3”.
    for (const int page : pages)
        numbers << QString::number(page + 1);
    return numbers.join(QStringLiteral("、"));
}

} // namespace

FineDocument MakeFineDocument(const QString& documentPath, const QString& scratchFolder,
                              const PrintableArea& area, Orientation orientation, const PageProgress& onPage,
                              const RenderLimits& limits) {
    FineDocument document;
    const QByteArray nativePath = NativeFromPath(documentPath);
    const DocumentFile file = OpenDocumentFile(nativePath);
    if (!file.fd.valid()) {
        reportFailure(file.logLine);
        document.rendered.failure = file.failure;
        document.rendered.reason = file.reason;
        return document;
    }
    // The renderer opens the document first, so a document that cannot print fails in the same words as
    // in the standard mode; it then draws the pages the vector path cannot write.
    PageRenderer renderer;
    const QString openFailure = renderer.open(file, nativePath);
    if (renderer.failure() != RenderFailure::None) {
        reportFailure(renderer.logLine());
        document.rendered.pageCount = renderer.pageCount();
        document.rendered.failure = renderer.failure();
        document.rendered.mupdfError = renderer.mupdfError();
        // A document without pages is told by its failure alone, with no reason text.
        if (!renderer.hasNoPages())
            document.rendered.reason = openFailure;
        return document;
    }
    const QString folder =
        scratchFolder.endsWith(QLatin1Char('/')) ? scratchFolder : scratchFolder + QLatin1Char('/');
    const QString jobFile = folder + QStringLiteral("fine-job.pdf");
    VectorJobLimits vectorLimits;
    vectorLimits.stop = limits.stop;
    vectorLimits.pageTimeout = limits.pageTimeout;
    const VectorJobResult job = WriteVectorJob(
        file, nativePath, {}, area, orientation, jobFile,
        [&](int index) { return RenderSheetFile(renderer, index, folder, orientation, limits); }, onPage,
        vectorLimits);
    for (const int page : job.rasterPages)
        QFile::remove(folder + QString::number(page) + QStringLiteral(".png"));
    // Taken over first: a write error below replaces the failure and reason but keeps the page
    // counts.
    document.rendered = job.rendered;
    if (!job.fileError.isEmpty()) {
        document.rendered.failure = RenderFailure::PageFailed;
        document.rendered.reason = QStringLiteral("无法写入打印文档“%1”：%2").arg(jobFile, job.fileError);
        QFile::remove(jobFile);
        return document;
    }
    // One rendered page is enough for a job, even if another failed; a stopped document gets none.
    if (document.rendered.pagesRendered > 0 && document.rendered.failure != RenderFailure::Stopped)
        document.jobFile = jobFile;
    if (!job.rasterPages.isEmpty())
        document.note = QStringLiteral("第 %1 页无法按精细模式打印，已按标准模式打印：%2")
                            .arg(pageNumbers(job.rasterPages), job.rasterReason);
    return document;
}
