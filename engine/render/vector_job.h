#pragma once
// The fine job document of one document: one A4 page per document page, holding the page's own vector
// content where the standard sheet would put it (fitted undistorted and centred on the A4-shaped sheet), the
// sheet scaled alike in both directions and centred in the printable rectangle: unlike the standard mode's
// sheet it is never stretched. A PDF page's content and resources go over as a form, and the appearances
// of its annotations and widgets that print as forms of their own; any other page (XPS) is drawn through
// MuPDF's PDF-writing device. Fonts and images are written once per job. A page the vector path cannot
// write goes as its raster sheet instead.
//
// Runs on the calling thread in a MuPDF context of its own, so it does not depend on who calls it.

#include "engine/common/document_file.h"
#include "engine/common/render_outcome.h"
#include "engine/common/stop_request.h"
#include "platform/orientation.h"
#include "platform/printable_area.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

// Pages first..end-1 of the document (from 0); end -1 for up to its last page.
struct PageRange {
    int first = 0;
    int end = -1;
};

struct VectorJobLimits {
    const StopRequest* stop = nullptr;
    std::chrono::milliseconds pageTimeout{60'000}; // the longest the content of one page may take to run
};

// The raster sheet of a page the vector path could not write.
using RasterFallback = std::function<SheetFile(int pageIndex)>;

struct VectorJobResult {
    // pageCount, pagesRendered (pages in the job) and what ended the document early, as rendering says it:
    // a page whose raster sheet failed too, the time bound, a stop.
    RenderOutcome rendered;
    QList<int> rasterPages; // pages (from 0) that went as their raster sheet
    QString rasterReason;   // MuPDF's words for the first of them
    QString fileError;      // why the job file could not be written; empty when it was
};

// Writes the job for the pages of the open file (nativePath tells PDF from XPS) to outputPath. Pages
// before a page that failed still go in; nothing goes in after a stop. onPage as for RenderDocumentPages.
VectorJobResult WriteVectorJob(const DocumentFile& file, const QByteArray& nativePath, PageRange pages,
                               const PrintableArea& area, Orientation orientation, const QString& outputPath,
                               const RasterFallback& fallback, const PageProgress& onPage = {},
                               const VectorJobLimits& limits = {});
