/*
 * Loads documents through MuPDF and draws single pages into pixel memory the caller supplies. The
 * constructor prepares one context, open replaces the current document and sets the page count,
 * and renderPage checks indexes against that count, so open has to succeed first. MuPDF's
 * exceptions are caught inside the methods and come back as a line of text, with an empty string
 * for success. A rendered page points into the caller's PixelBuffer, so it lasts until that buffer
 * grows or goes away.
 */
#include "page_renderer.h"

#include "page_rasteriser.h"

#include <cmath>
#include <mupdf/fitz.h>
#include <new>

namespace {

QString failure(const char* what, fz_context* context) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(fz_caught_message(context)));
}

// MuPDF prints its own errors and warnings to standard error; the rasteriser reports each failure once,
// in its own words, so MuPDF's running commentary is kept out.
void quiet(void*, const char*) {}

} // namespace

unsigned char* PixelBuffer::reserve(std::size_t size) {
    // Growing replaces the block without copying, so earlier pixels and pointers to them are lost.
    // If the allocation fails, the old block is gone too and the capacity drops to 0, so the next
    // call tries again.
    if (m_capacity < size) {
        m_data.reset(new (std::nothrow) unsigned char[size]);
        m_capacity = m_data ? size : 0;
    }
    return m_data.get();
}

void PageRenderer::ContextDeleter::operator()(fz_context* context) const {
    fz_drop_context(context);
}

PageRenderer::PageRenderer() : m_context(fz_new_context(nullptr, nullptr, kStoreBytes)) {
    fz_context* ctx = m_context.get();
    if (!ctx) {
        m_contextError = QStringLiteral("cannot create mupdf context");
        return;
    }
    fz_set_error_callback(ctx, quiet, nullptr);
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
    }
    fz_catch(ctx) {
        // The caught message lives in the context, so it is copied into the QString before reset
        // frees that context. open then finds no context and returns this text.
        m_contextError = failure("cannot register document handlers", ctx);
        m_context.reset();
    }
}

void PageRenderer::DocumentDeleter::operator()(fz_document* document) const {
    fz_drop_document(context, document);
}

PageRenderer::~PageRenderer() = default;

QString PageRenderer::open(const QByteArray& nativePath) {
    if (!m_context)
        return m_contextError;
    fz_context* ctx = m_context.get();
    m_document.reset();
    m_pageCount = 0;
    m_noPages = false;

    fz_document* document = nullptr;
    // fz_try is built on setjmp: without fz_var, a local assigned inside the block may hold a
    // stale value after a throw.
    fz_var(document);
    fz_try(ctx) {
        document = fz_open_document(ctx, nativePath.constData());
    }
    fz_catch(ctx) {
        return failure("cannot open document", ctx);
    }
    // Ownership passes here, ahead of the checks below. If one of them fails, the document stays
    // held, but m_pageCount is still 0, so renderPage refuses every index.
    m_document = {document, {ctx}};

    // An encrypted document opens, but its pages would come out blank without the key: refuse it unless
    // the empty password (an owner password only) unlocks it.
    int locked = 0;
    fz_var(locked);
    fz_try(ctx) {
        locked = fz_needs_password(ctx, document) && !fz_authenticate_password(ctx, document, "");
    }
    fz_catch(ctx) {
        return failure("cannot open document", ctx);
    }
    if (locked)
        return QStringLiteral("cannot open document: the document needs a password");

    int count = 0;
    fz_var(count);
    fz_try(ctx) {
        count = fz_count_pages(ctx, document);
    }
    fz_catch(ctx) {
        return failure("cannot count number of pages", ctx);
    }
    if (count <= 0) {
        m_noPages = true;
        return QStringLiteral("page number out of range: %1 (page count %2)").arg(1).arg(count);
    }
    m_pageCount = count;
    return {};
}

float PageRenderer::scaleForPage(float pageWidth, float pageHeight) {
    const auto pixelsAt = [&](float scale) {
        const fz_irect box = fz_round_rect(fz_make_rect(0, 0, pageWidth * scale, pageHeight * scale));
        return static_cast<long long>(box.x1 - box.x0) * static_cast<long long>(box.y1 - box.y0);
    };
    float scale = kPageScale;
    const long long pixels = pixelsAt(scale);
    if (pixels <= kMaxPagePixels)
        return scale;
    // Pixels grow with the square of the scale, hence the root. A page of 10000 x 10000 points
    // makes 400 million pixels at scale 2; 2 * sqrt(64 / 400) = 0.8 brings it to 8000 x 8000.
    // Rounding to whole pixels can still tip the product over the limit, so the loop trims 0.1% at
    // a time.
    scale = static_cast<float>(kPageScale * std::sqrt(static_cast<double>(kMaxPagePixels) / pixels));
    while (scale > 0 && pixelsAt(scale) > kMaxPagePixels)
        scale *= 0.999f;
    return scale;
}

QString PageRenderer::renderPage(int index, PixelBuffer& buffer, RgbPixels& page) {
    return renderPage(index, buffer, page, RenderLimits{});
}

QString PageRenderer::renderPage(int index, PixelBuffer& buffer, RgbPixels& page,
                                 const RenderLimits& limits) {
    // Cleared first, so an early return cannot leave the caller with the previous page's pixels.
    page = {};
    if (StopRequested(limits.stop))
        return QStringLiteral("cannot render page: stopped");
    if (!m_document || index < 0 || index >= m_pageCount)
        return QStringLiteral("page number out of range: %1 (page count %2)").arg(index + 1).arg(m_pageCount);
    fz_context* ctx = m_context.get();
    fz_page* loaded = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(loaded);
    fz_var(pixmap);
    fz_var(device);
    QString error;
    fz_try(ctx) {
        loaded = fz_load_page(ctx, m_document.get(), index);
        const fz_rect bounds = fz_bound_page(ctx, loaded);
        const float scale = scaleForPage(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
        const fz_matrix transform = fz_pre_rotate(fz_scale(scale, scale), 0);
        // The pixmap takes this box, origin included, so a page whose bounds do not start at 0,0
        // still lands on it.
        const fz_irect box = fz_round_rect(fz_transform_rect(bounds, transform));
        const std::size_t width = static_cast<std::size_t>(box.x1 - box.x0);
        const std::size_t height = static_cast<std::size_t>(box.y1 - box.y0);
        unsigned char* samples = buffer.reserve(width * height * 3);
        if (!samples)
            fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory for %zu x %zu pixels", width, height);
        pixmap = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), box, nullptr, 0, samples);
        // Opaque white first: the page draws only what it has onto it, like paper.
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, transform, pixmap);
        fz_run_page(ctx, loaded, device, fz_identity, nullptr);
        // Closing flushes pending drawing and can itself throw, so page is filled in afterwards.
        fz_close_device(ctx, device);
        page = RgbPixels{samples, static_cast<int>(width), static_cast<int>(height),
                         static_cast<std::ptrdiff_t>(width * 3)};
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap); // the samples stay in buffer
        fz_drop_page(ctx, loaded);
    }
    fz_catch(ctx) {
        page = {};
        return failure("cannot render page", ctx);
    }
    return error;
}
