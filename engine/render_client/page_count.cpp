/*
 * Gets a document's page count by opening it in a render process without drawing a page; a file
 * that cannot be opened here returns before any process is leased.
 */
#include "engine/render_client/page_count.h"

#include "engine/common/document_file.h"
#include "engine/render_client/render_process.h"
#include "platform/file_names.h"

#include <QDir>

// A document without pages gives 0, every other failure nullopt, so callers must tell an empty
// optional from a zero count.
std::optional<int> CountDocumentPages(const QString& documentPath, std::chrono::milliseconds bound,
                                      const StopRequest* stop) {
    const QByteArray nativePath = NativeFromPath(documentPath);
    const DocumentFile file = OpenDocumentFile(nativePath);
    if (!file.fd.valid())
        return std::nullopt;
    RenderLimits limits;
    limits.stop = stop;
    // The caller's bound travels as the page timeout.
    limits.pageTimeout = bound;
    RenderProcessLease process(RenderProcessAddressSpace(limits));
    RenderOutcome outcome;
    // Opening writes nothing: the folder is only where pages would go.
    if (!OpenInRenderProcess(process, file, nativePath, QDir::tempPath(), Orientation::Portrait, limits,
                             outcome))
        return outcome.failure == RenderFailure::NoPages ? std::optional<int>(0) : std::nullopt;
    return outcome.pageCount;
}
