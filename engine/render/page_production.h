#pragma once
// One page from an open document to its sheet file: rendered by a PageRenderer, fitted onto its sheet,
// encoded as PNG and written under the page's name. Runs in the render process.

#include "engine/render_client/page_rasteriser.h"
#include "platform/orientation.h"

#include <QString>
#include <memory>

class PageRenderer;
class PixelBuffer;
class SheetFitter;
class PngWriter;
struct RgbPixels;

// How one page ended: the reason and log line of its failure (empty when its sheet was written), and its
// kind.
struct PageResult {
    QString reason;
    QString logLine;
    RenderFailure failure = RenderFailure::None;
    int mupdfError = 0;

    bool failed() const { return failure != RenderFailure::None; }
};

// Where a document's sheets go and their size.
struct SheetShape {
    QString folder; // ends with a slash
    int width;
    int height;

    SheetShape(const QString& scratchFolder, Orientation orientation);
    QString pagePath(int index) const { return folder + QString::number(index) + QStringLiteral(".png"); }
};

// The sheet step: fits a page onto its sheet, encodes it as the rows come and writes it under the page's
// name. Holds the buffers of one thread.
class SheetWriter {
public:
    SheetWriter();
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    PageResult write(const SheetShape& shape, const RgbPixels& page, int index);

private:
    std::unique_ptr<SheetFitter> m_fitter;
    std::unique_ptr<PngWriter> m_png;
};

// One page rendered and written to its sheet file; its memory goes back however it ended.
PageResult ProducePage(PageRenderer& renderer, PixelBuffer& buffer, SheetWriter& sheets,
                       const SheetShape& shape, int index, const RenderLimits& limits);
