#pragma once
// One page from an open document to its sheet file: rendered by a PageRenderer, fitted onto its sheet,
// encoded as PNG and written under the page's name. Runs in the render process.

#include "engine/common/render_limits.h"
#include "engine/common/render_outcome.h"
#include "engine/common/sheet_geometry.h"
#include "platform/orientation.h"

#include <QString>
#include <memory>

class PageRenderer;
class PixelBuffer;
class SheetFitter;
class PngWriter;
struct RgbPixels;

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
