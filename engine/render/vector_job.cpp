#include "engine/render/vector_job.h"

#include "engine/common/page_plan.h"
#include "engine/common/sheet_geometry.h"
#include "engine/render/descriptor_stream.h"
#include "engine/render/document_unlock.h"
#include "engine/render/mupdf_reports.h"
#include "engine/render/page_memory.h"
#include "engine/render/page_renderer.h"
#include "engine/render/page_repairs.h"
#include "engine/render/page_watchdog.h"
#include "engine/render/pdf_brushes.h"
#include "engine/render/pdf_names.h"
#include "engine/render/print_usage.h"
#include "platform/file_names.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// A page's content streams, inflated, are copied up to this size: a hostile stream inflates a
// thousandfold. (A page with one content stream goes over as it is stored, never inflated.)
constexpr std::size_t kMaxContentBytes = 64u << 20;

// The name of the form that holds a PDF page on its job page.
constexpr const char* kPageForm = "TarnwickPage";

// The share of pixels where two RGB drawings of one size differ visibly: a channel off by more than 64.
double DifferingShare(const unsigned char* samples, std::ptrdiff_t stride, const RgbPixels& other) {
    long long differing = 0;
    for (int y = 0; y < other.height; ++y) {
        const unsigned char* a = samples + y * stride;
        const unsigned char* b = other.pixels + y * other.stride;
        for (int x = 0; x < other.width * 3; x += 3)
            differing += std::abs(a[x] - b[x]) > 64 || std::abs(a[x + 1] - b[x + 1]) > 64 ||
                         std::abs(a[x + 2] - b[x + 2]) > 64;
    }
    return other.width > 0 && other.height > 0 ? double(differing) / (double(other.width) * other.height) : 0;
}

// The A4-shaped sheet on the paper: one scale for both axes, as large as the printable rectangle allows and
// centred in it, so nothing prints stretched (points from the paper's top left).
struct SheetOnPaper {
    double left = 0, top = 0, pointsPerPixel = 0;
};

SheetOnPaper sheetOnPaper(const PrintableArea& area) {
    const QSize sheet = SheetPixelsForPaper(area.paper);
    const QRectF& r = area.printable;
    const double scale = std::min(r.width() / sheet.width(), r.height() / sheet.height());
    return {r.left() + (r.width() - sheet.width() * scale) / 2,
            r.top() + (r.height() - sheet.height() * scale) / 2, scale};
}

// Where the sheet puts a page of these bounds, from the page's space to the job page's (points, y up):
// the page scaled to whole pixels as the renderer draws it and fitted onto the sheet as the sheet step fits
// it, keeping its shape, and the sheet on the paper.
fz_matrix sheetPlacement(fz_rect bounds, const PrintableArea& area) {
    const float scale = PageRenderer::scaleForPage(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
    const fz_irect box = fz_round_rect(fz_transform_rect(bounds, fz_scale(scale, scale)));
    const int pixelsWide = std::max(box.x1 - box.x0, 1), pixelsHigh = std::max(box.y1 - box.y0, 1);
    const QSize sheet = SheetPixelsForPaper(area.paper);
    const QRect target = SheetTargetOnSheet(sheet.width(), sheet.height(), pixelsWide, pixelsHigh);
    const int left = target.x(), top = target.y(), width = target.width(), height = target.height();
    // The target keeps the page's shape to the pixel; one factor keeps it exactly.
    const double k = std::min(double(width) / pixelsWide, double(height) / pixelsHigh);
    const double x = left + (width - pixelsWide * k) / 2, y = top + (height - pixelsHigh * k) / 2;
    const SheetOnPaper paper = sheetOnPaper(area);
    const double unit = scale * k * paper.pointsPerPixel;
    return fz_make_matrix(float(unit), 0, 0, float(-unit),
                          float(paper.left + (x - box.x0 * k) * paper.pointsPerPixel),
                          float(area.paper.height() - paper.top - (y - box.y0 * k) * paper.pointsPerPixel));
}

// Where a cell puts a page of these bounds: fitted undistorted and centred in the cell (points from the
// paper's top left), from the page's space to the job page's (y up).
fz_matrix cellPlacement(fz_rect bounds, const QRectF& cell, const PrintableArea& area) {
    const QRectF fitted = FitInCell(QSizeF(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0), cell);
    const double k = fitted.width() / std::max(double(bounds.x1 - bounds.x0), 1e-6);
    return fz_make_matrix(float(k), 0, 0, float(-k), float(fitted.left() - bounds.x0 * k),
                          float(area.paper.height() - fitted.top() + bounds.y0 * k));
}

enum class PageVerdict { Written, Unwritable, TimedOut, Stopped };

struct PageAttempt {
    PageVerdict verdict = PageVerdict::Written;
    QString why;                // MuPDF's words, when Unwritable
    float checkDpi = kCheckDpi; // for the page's size, once known
};

// The job under way: the source document and the PDF being made from it, in one MuPDF context.
class JobWriter {
public:
    JobWriter() : m_ctx(NewReportingContext(kStoreBytes, m_reports)) {}
    ~JobWriter() {
        if (!m_ctx)
            return;
        m_images.clear(m_ctx);
        pdf_drop_graft_map(m_ctx, m_map);
        pdf_drop_document(m_ctx, m_dst);
        fz_drop_document(m_ctx, m_src);
        fz_drop_context(m_ctx);
    }
    JobWriter(const JobWriter&) = delete;
    JobWriter& operator=(const JobWriter&) = delete;

    // Opens the document and the job; MuPDF's words when it cannot, else empty.
    QString open(const DocumentFile& file, const QByteArray& nativePath, const QList<QByteArray>& passwords,
                 int& pageCount) {
        if (!m_ctx)
            return QStringLiteral("cannot create mupdf context");
        m_file = &file;
        fz_stream* stream = nullptr;
        int locked = 0;
        fz_var(stream);
        fz_var(locked);
        fz_try(m_ctx) {
            fz_register_document_handlers(m_ctx);
            stream = OpenDescriptorStream(m_ctx, file.fd.get());
            m_src = fz_open_document_with_stream(m_ctx, nativePath.constData(), stream);
            locked = UnlockDocument(m_ctx, m_src, passwords) != Unlocked::Yes;
            pageCount = fz_count_pages(m_ctx, m_src);
            m_srcPdf = pdf_document_from_fz_document(m_ctx, m_src);
            m_dst = pdf_create_document(m_ctx);
            m_map = pdf_new_graft_map(m_ctx, m_dst);
        }
        fz_always(m_ctx) {
            fz_drop_stream(m_ctx, stream);
        }
        fz_catch(m_ctx) {
            return QString::fromUtf8(fz_caught_message(m_ctx));
        }
        if (locked)
            return QStringLiteral("the document needs a password");
        if (pageCount > kMaxPageCount)
            return QStringLiteral("it claims %1 pages, more than %2").arg(pageCount).arg(kMaxPageCount);
        return {};
    }

    PageAttempt addPage(int index, const PrintableArea& area, const VectorJobLimits& limits) {
        fz_context* ctx = m_ctx;
        fz_cookie cookie{};
        const int errorsBefore = m_reports.errors;
        fz_page* page = nullptr;
        fz_buffer* contents = nullptr;
        pdf_obj* resources = nullptr;
        pdf_obj* pageObject = nullptr;
        fz_var(page);
        fz_var(contents);
        fz_var(resources);
        fz_var(pageObject);
        float checkDpi = kCheckDpi;
        fz_var(checkDpi);
        // A repeated warning is only counted until flushed: flushed, this page's are told afresh.
        fz_flush_warnings(ctx);
        const int cutNamesBefore = m_reports.cutNames;
        m_watchdog.arm(&cookie.abort, limits.stop, limits.pageTimeout);
        fz_try(ctx) {
            page = fz_load_page(ctx, m_src, index);
            // As the page is drawn for its check; the job then holds the page as it is drawn.
            const int errorsBeforeRepair = m_reports.errors;
            if (DropUnloadableGroupColourSpace(ctx, page))
                m_reports.errors = errorsBeforeRepair;
            const fz_rect bounds = fz_bound_page(ctx, page);
            const float pageWidth = bounds.x1 - bounds.x0, pageHeight = bounds.y1 - bounds.y0;
            checkDpi = CheckDpiFor(pageWidth, pageHeight);
            // Written so that NaN fails too.
            if (!(pageWidth >= kMinPageSide && pageWidth <= kMaxPageSide && pageHeight >= kMinPageSide &&
                  pageHeight <= kMaxPageSide))
                fz_throw(ctx, FZ_ERROR_GENERIC, "page size %g x %g points is not a page size", pageWidth,
                         pageHeight);
            const fz_matrix placement = placementOf(bounds, area);
            const fz_rect placed = fz_transform_rect(bounds, placement);
            contents = fz_new_buffer(ctx, 256);
            resources = pdf_new_dict(ctx, m_dst, 2);
            // Nothing outside the page shows, as on its sheet.
            fz_append_printf(ctx, contents, "q %g %g %g %g re W n\n", placed.x0, placed.y0,
                             placed.x1 - placed.x0, placed.y1 - placed.y0);
            // A PDF page goes over as it is stored unless it holds content that does not print: such a
            // page is run as it prints, as any other page is, so the job holds nothing a reader could
            // show that would not print. The job then needs no optional content of its own: all of it
            // that a page copied as a form names prints.
            pdf_page* pdfPage = m_srcPdf ? pdf_page_from_fz_page(ctx, page) : nullptr;
            if (pdfPage && hidesContentWhenPrinting(pdfPage))
                pdfPage = nullptr;
            if (pdfPage) {
                fz_rect mediabox;
                fz_matrix toPage;
                pdf_page_transform(ctx, pdfPage, &mediabox, &toPage);
                pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
                pdf_dict_puts_drop(ctx, xobjects, kPageForm,
                                   pageAsForm(pdfPage->obj, mediabox, cutNamesBefore));
                const fz_matrix m = fz_concat(toPage, placement);
                fz_append_printf(ctx, contents, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e,
                                 m.f, kPageForm);
                // The content goes over as it is stored; the check draws it, so a damaged or endless page
                // is found there as the standard mode finds it.
                placeAppearances(pdfPage, fz_concat(toPage, placement), xobjects, contents);
            } else {
                RunPageIntoPdf(ctx, page, m_dst, resources, contents, placement, &cookie, m_images);
            }
            fz_append_string(ctx, contents, "Q\n");
            if (cookie.abort)
                fz_throw(ctx, FZ_ERROR_ABORT, "page cut short");
            if (cookie.errors > 0 || m_reports.errors != errorsBefore)
                fz_throw(ctx, FZ_ERROR_GENERIC, "%s",
                         m_reports.errors != errorsBefore ? m_reports.lastError : "damaged page");
            if (!DocumentFileUnchanged(*m_file))
                fz_throw(ctx, FZ_ERROR_GENERIC, "the file changed while it was read");
            pageObject = pdf_add_page(
                ctx, m_dst, fz_make_rect(0, 0, float(area.paper.width()), float(area.paper.height())), 0,
                resources, contents);
            pdf_insert_page(ctx, m_dst, -1, pageObject);
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, pageObject);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
            fz_drop_page(ctx, page);
        }
        fz_catch(ctx) {
            const QString why = QString::fromUtf8(fz_caught_message(ctx));
            switch (m_watchdog.disarm()) {
            case PageWatchdog::Verdict::TimedOut:
                return {PageVerdict::TimedOut, {}};
            case PageWatchdog::Verdict::Stopped:
                return {PageVerdict::Stopped, {}};
            case PageWatchdog::Verdict::None:
                break;
            }
            m_unreferenced = true; // what the page had already written stays behind
            return {PageVerdict::Unwritable, why, checkDpi};
        }
        m_watchdog.disarm();
        return {PageVerdict::Written, {}, checkDpi};
    }

    // The page drawn directly as a raster in its place, as its vector page would be; MuPDF's words when it
    // cannot be.
    QString addRaster(int index, const DirectPage& drawn, const PrintableArea& area) {
        fz_context* ctx = m_ctx;
        fz_page* page = nullptr;
        fz_pixmap* pixmap = nullptr;
        fz_image* image = nullptr;
        fz_buffer* contents = nullptr;
        pdf_obj* resources = nullptr;
        pdf_obj* pageObject = nullptr;
        fz_var(page);
        fz_var(pixmap);
        fz_var(image);
        fz_var(contents);
        fz_var(resources);
        fz_var(pageObject);
        fz_try(ctx) {
            page = fz_load_page(ctx, m_src, index);
            const fz_rect bounds = fz_bound_page(ctx, page);
            const fz_irect box = fz_round_rect(fz_transform_rect(bounds, fz_scale(drawn.scale, drawn.scale)));
            if (box.x1 - box.x0 != drawn.pixels.width || box.y1 - box.y0 != drawn.pixels.height)
                fz_throw(ctx, FZ_ERROR_GENERIC, "the page's raster is not the page's size");
            // The image is compressed into the job as it is added, so it may borrow the pixels.
            pixmap = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), drawn.pixels.width, drawn.pixels.height,
                                             nullptr, 0, int(drawn.pixels.stride),
                                             const_cast<unsigned char*>(drawn.pixels.pixels));
            image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
            resources = pdf_new_dict(ctx, m_dst, 1);
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
            pdf_dict_puts_drop(ctx, xobjects, "Page", pdf_add_image(ctx, m_dst, image));
            // The image's unit square onto the pixels' box in the page's space, then where the page goes.
            const float width = (box.x1 - box.x0) / drawn.scale, height = (box.y1 - box.y0) / drawn.scale;
            const fz_matrix m = fz_concat(
                fz_make_matrix(width, 0, 0, -height, box.x0 / drawn.scale, box.y0 / drawn.scale + height),
                placementOf(bounds, area));
            contents = fz_new_buffer(ctx, 64);
            fz_append_printf(ctx, contents, "q %g %g %g %g %g %g cm /Page Do Q\n", m.a, m.b, m.c, m.d, m.e,
                             m.f);
            pageObject = pdf_add_page(
                ctx, m_dst, fz_make_rect(0, 0, float(area.paper.width()), float(area.paper.height())), 0,
                resources, contents);
            pdf_insert_page(ctx, m_dst, -1, pageObject);
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, pageObject);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
            fz_drop_image(ctx, image);
            fz_drop_pixmap(ctx, pixmap);
            fz_drop_page(ctx, page);
        }
        fz_catch(ctx) {
            return QString::fromUtf8(fz_caught_message(ctx));
        }
        return {};
    }

    // The share of the job's last page, drawn back over the page's place at the direct drawing's scale,
    // that differs visibly from the direct drawing; 1 when it cannot be drawn back without an error.
    double differingShare(int index, const DirectPage& drawn, const PrintableArea& area,
                          const VectorJobLimits& limits) {
        fz_context* ctx = m_ctx;
        const int errorsBefore = m_reports.errors;
        fz_page* source = nullptr;
        fz_page* written = nullptr;
        fz_pixmap* pixmap = nullptr;
        fz_device* device = nullptr;
        double share = 1;
        fz_cookie cookie{};
        fz_var(source);
        fz_var(written);
        fz_var(pixmap);
        fz_var(device);
        fz_var(share);
        // Drawn back within the page's time bound, as the page itself was.
        m_watchdog.arm(&cookie.abort, limits.stop, limits.pageTimeout);
        fz_try(ctx) {
            source = fz_load_page(ctx, m_src, index);
            const fz_rect bounds = fz_bound_page(ctx, source);
            const fz_irect box = fz_round_rect(fz_transform_rect(bounds, fz_scale(drawn.scale, drawn.scale)));
            if (box.x1 - box.x0 != drawn.pixels.width || box.y1 - box.y0 != drawn.pixels.height)
                fz_throw(ctx, FZ_ERROR_GENERIC, "the drawings differ in size");
            written = fz_load_page(ctx, &m_dst->super, pdf_count_pages(ctx, m_dst) - 1);
            // The page's space to the job page's as MuPDF lays it out (y down from the paper's top).
            const fz_matrix toJob = fz_concat(placementOf(bounds, area),
                                              fz_make_matrix(1, 0, 0, -1, 0, float(area.paper.height())));
            pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
            device = fz_new_draw_device(ctx, fz_identity, pixmap);
            RunPageForPrint(ctx, written, device,
                            fz_concat(fz_invert_matrix(toJob), fz_scale(drawn.scale, drawn.scale)), &cookie);
            fz_close_device(ctx, device);
            if (m_reports.errors == errorsBefore && !cookie.abort)
                share = DifferingShare(fz_pixmap_samples(ctx, pixmap), fz_pixmap_stride(ctx, pixmap),
                                       drawn.pixels);
        }
        fz_always(ctx) {
            fz_drop_device(ctx, device);
            fz_drop_pixmap(ctx, pixmap);
            fz_drop_page(ctx, written);
            fz_drop_page(ctx, source);
        }
        fz_catch(ctx) {
            share = 1;
        }
        m_watchdog.disarm();
        return share;
    }

    // The cell the next pages go into (points from the paper's top left); null: the sheet, as unimposed.
    void placeInCell(const QRectF& cell) { m_cell = cell; }

    // The job's last `count` pages, each a cell of one side, made one page of this paper: each goes over
    // as a form of its own, so their resources' names cannot meet; framed when `frames` are given. With
    // none, a blank page; turned half round when `upsideDown`. MuPDF's words when it cannot, else empty.
    QString joinLastPages(int count, const PrintableArea& area, const QList<QRectF>& frames,
                          bool upsideDown) {
        fz_context* ctx = m_ctx;
        fz_buffer* contents = nullptr;
        pdf_obj* resources = nullptr;
        pdf_obj* pageObject = nullptr;
        fz_var(contents);
        fz_var(resources);
        fz_var(pageObject);
        fz_try(ctx) {
            const fz_rect paper = fz_make_rect(0, 0, float(area.paper.width()), float(area.paper.height()));
            contents = fz_new_buffer(ctx, 256);
            resources = pdf_new_dict(ctx, m_dst, 1);
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), count);
            const int first = pdf_count_pages(ctx, m_dst) - count;
            // Turned half round about the printable rectangle's centre (PDF measures y from the bottom).
            if (upsideDown)
                fz_append_printf(ctx, contents, "q -1 0 0 -1 %g %g cm\n", 2 * area.printable.center().x(),
                                 2 * (area.paper.height() - area.printable.center().y()));
            for (int i = 0; i < count; ++i) {
                pdf_obj* cellPage = pdf_lookup_page_obj(ctx, m_dst, first + i);
                // The cell page's content stream becomes a form with the page's resources.
                pdf_obj* form = pdf_dict_get(ctx, cellPage, PDF_NAME(Contents));
                pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
                pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
                pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), paper);
                pdf_dict_put(ctx, form, PDF_NAME(Resources),
                             pdf_dict_get(ctx, cellPage, PDF_NAME(Resources)));
                char name[32];
                std::snprintf(name, sizeof name, "TarnwickCell%d", i);
                pdf_dict_puts(ctx, xobjects, name, form);
                fz_append_printf(ctx, contents, "/%s Do\n", name);
            }
            for (const QRectF& frame : frames)
                fz_append_printf(ctx, contents, "q 0 G 0.5 w %g %g %g %g re S Q\n", frame.left(),
                                 area.paper.height() - frame.bottom(), frame.width(), frame.height());
            if (upsideDown)
                fz_append_printf(ctx, contents, "Q\n");
            for (int i = 0; i < count; ++i)
                pdf_delete_page(ctx, m_dst, first);
            pageObject = pdf_add_page(ctx, m_dst, paper, 0, resources, contents);
            pdf_insert_page(ctx, m_dst, -1, pageObject);
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, pageObject);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
        }
        fz_catch(ctx) {
            return QString::fromUtf8(fz_caught_message(ctx));
        }
        m_unreferenced = m_unreferenced || count > 0; // the cells' own page objects
        return {};
    }

    // Takes the job's last page out again; what it alone used is left for the garbage pass.
    void dropLastPage() {
        fz_try(m_ctx) {
            pdf_delete_page(m_ctx, m_dst, pdf_count_pages(m_ctx, m_dst) - 1);
        }
        fz_catch(m_ctx) {}
        m_unreferenced = true;
    }

    // MuPDF's words when the job cannot be written, else empty.
    QString save(const QString& outputPath) {
        pdf_write_options options = pdf_default_write_options;
        options.do_compress = 1;
        options.do_compress_images = 1;
        options.do_compress_fonts = 1;
        options.do_garbage = m_unreferenced ? 1 : 0;
        fz_try(m_ctx) {
            pdf_save_document(m_ctx, m_dst, NativeFromPath(outputPath).constData(), &options);
        }
        fz_catch(m_ctx) {
            return QString::fromUtf8(fz_caught_message(m_ctx));
        }
        return {};
    }

private:
    fz_matrix placementOf(fz_rect bounds, const PrintableArea& area) const {
        return m_cell.isNull() ? sheetPlacement(bounds, area) : cellPlacement(bounds, m_cell, area);
    }

    // HidesContentWhenPrinting, whose reading of objects the page may never draw is no damage of the page.
    bool hidesContentWhenPrinting(pdf_page* page) {
        const int errors = m_reports.errors;
        const bool hides = HidesContentWhenPrinting(m_ctx, page);
        m_reports.errors = errors;
        return hides;
    }

    // The appearances of the page's annotations and then its widgets that print, each as the form it is,
    // placed as a reader places it: its box through its own matrix fitted onto the annotation's rectangle.
    // Copied whole, an appearance keeps its blend modes, groups and resources.
    void placeAppearances(pdf_page* page, fz_matrix pageToJob, pdf_obj* xobjects, fz_buffer* contents) {
        fz_context* ctx = m_ctx;
        int placed = 0;
        const auto place = [&](pdf_annot* annot) {
            if (!printsAppearance(annot))
                return;
            pdf_obj* appearance = pdf_annot_ap(ctx, annot);
            if (!pdf_is_stream(ctx, appearance))
                return;
            char name[32];
            std::snprintf(name, sizeof name, "TarnwickAnnot%d", placed++);
            pdf_dict_puts_drop(ctx, xobjects, name, pdf_graft_mapped_object(ctx, m_map, appearance));
            const fz_matrix m = fz_concat(pdf_annot_transform(ctx, annot), pageToJob);
            fz_append_printf(ctx, contents, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f,
                             name);
        };
        for (pdf_annot* annot = pdf_first_annot(ctx, page); annot; annot = pdf_next_annot(ctx, annot))
            place(annot);
        for (pdf_annot* widget = pdf_first_widget(ctx, page); widget; widget = pdf_next_widget(ctx, widget))
            place(widget);
    }

    // Whether an annotation prints: flagged to print, not hidden, not a popup, its optional content on
    // for printing.
    bool printsAppearance(pdf_annot* annot) {
        fz_context* ctx = m_ctx;
        const int flags = pdf_annot_flags(ctx, annot);
        if ((flags & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN)) || !(flags & PDF_ANNOT_IS_PRINT))
            return false;
        if (pdf_annot_type(ctx, annot) == PDF_ANNOT_POPUP)
            return false;
        pdf_obj* layer = pdf_dict_get(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(OC));
        return !pdf_is_ocg_hidden(ctx, m_srcPdf, nullptr, kPrintUsage, layer);
    }

    // The page's content and resources as one form over its (cropped) media box, in the page's own space.
    // Objects the page shares with others, fonts and images above all, are copied once per job.
    pdf_obj* pageAsForm(pdf_obj* pageObject, fz_rect mediabox, int cutNamesBefore) {
        fz_context* ctx = m_ctx;
        pdf_obj* form = pdf_new_dict(ctx, m_dst, 8);
        fz_buffer* data = nullptr;
        pdf_obj* added = nullptr;
        fz_var(data);
        fz_try(ctx) {
            pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), mediabox);
            if (pdf_obj* resources = pdf_dict_get_inheritable(ctx, pageObject, PDF_NAME(Resources)))
                pdf_dict_put_drop(ctx, form, PDF_NAME(Resources),
                                  pdf_graft_mapped_object(ctx, m_map, resources));
            // The page's transparency group blends its content as the page did.
            if (pdf_obj* group = pdf_dict_get(ctx, pageObject, PDF_NAME(Group)))
                pdf_dict_put_drop(ctx, form, PDF_NAME(Group), pdf_graft_mapped_object(ctx, m_map, group));
            pdf_obj* contents = pdf_dict_get(ctx, pageObject, PDF_NAME(Contents));
            pdf_obj* single = pdf_is_array(ctx, contents) && pdf_array_len(ctx, contents) == 1
                                  ? pdf_array_get(ctx, contents, 0)
                                  : contents;
            // Names MuPDF cut in the resources are cut in the content too; it is then written out whole.
            fz_flush_warnings(ctx);
            if (m_reports.cutNames != cutNamesBefore) {
                fz_buffer* whole = inflatedContents(contents);
                fz_try(ctx) {
                    unsigned char* bytes = nullptr;
                    const std::size_t size = fz_buffer_storage(ctx, whole, &bytes);
                    const QByteArray cut = CutLongNames(
                        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size)));
                    data = fz_new_buffer_from_copied_data(
                        ctx, reinterpret_cast<const unsigned char*>(cut.constData()),
                        std::size_t(cut.size()));
                }
                fz_always(ctx) {
                    fz_drop_buffer(ctx, whole);
                }
                fz_catch(ctx) {
                    fz_rethrow(ctx);
                }
                added = pdf_add_stream(ctx, m_dst, data, form, 0);
            } else if (pdf_is_stream(ctx, single)) {
                data = pdf_load_raw_stream(ctx, single);
                pdf_obj* filter = pdf_dict_get(ctx, single, PDF_NAME(Filter));
                if (filter) {
                    pdf_dict_put_drop(ctx, form, PDF_NAME(Filter),
                                      pdf_graft_mapped_object(ctx, m_map, filter));
                    if (pdf_obj* parms = pdf_dict_get(ctx, single, PDF_NAME(DecodeParms)))
                        pdf_dict_put_drop(ctx, form, PDF_NAME(DecodeParms),
                                          pdf_graft_mapped_object(ctx, m_map, parms));
                }
                added = pdf_add_stream(ctx, m_dst, data, form, filter != nullptr);
            } else {
                data = inflatedContents(contents);
                added = pdf_add_stream(ctx, m_dst, data, form, 0);
            }
        }
        fz_always(ctx) {
            fz_drop_buffer(ctx, data);
            pdf_drop_obj(ctx, form);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
        }
        return added;
    }

    // The page's content streams (one, or several in order, each ending a token), inflated.
    fz_buffer* inflatedContents(pdf_obj* contents) {
        fz_context* ctx = m_ctx;
        fz_buffer* all = fz_new_buffer(ctx, 4096);
        fz_stream* stream = nullptr;
        fz_var(stream);
        fz_try(ctx) {
            unsigned char chunk[16384];
            const bool several = pdf_is_array(ctx, contents);
            for (int i = 0, n = several ? pdf_array_len(ctx, contents) : 1; i < n; ++i) {
                pdf_obj* part = several ? pdf_array_get(ctx, contents, i) : contents;
                if (!pdf_is_stream(ctx, part))
                    continue;
                stream = pdf_open_stream(ctx, part);
                while (const std::size_t got = fz_read(ctx, stream, chunk, sizeof chunk)) {
                    if (fz_buffer_storage(ctx, all, nullptr) + got > kMaxContentBytes)
                        fz_throw(ctx, FZ_ERROR_GENERIC, "page content larger than %zu bytes",
                                 kMaxContentBytes);
                    fz_append_data(ctx, all, chunk, got);
                }
                fz_drop_stream(ctx, stream);
                stream = nullptr;
                fz_append_byte(ctx, all, '\n');
            }
        }
        fz_always(ctx) {
            fz_drop_stream(ctx, stream);
        }
        fz_catch(ctx) {
            fz_drop_buffer(ctx, all);
            fz_rethrow(ctx);
        }
        return all;
    }

    MupdfReports m_reports; // what MuPDF reported on the context, caught or not; made before it
    fz_context* m_ctx = nullptr;
    const DocumentFile* m_file = nullptr;
    fz_document* m_src = nullptr;
    pdf_document* m_srcPdf = nullptr; // m_src when it is a PDF
    pdf_document* m_dst = nullptr;
    pdf_graft_map* m_map = nullptr;
    JobImages m_images;
    bool m_unreferenced = false; // a page failed part way: its objects are left for the garbage pass
    QRectF m_cell;
    PageWatchdog m_watchdog;
};

} // namespace

float CheckDpiFor(double pointsAcross, double pointsDown) {
    const double pixelsAtCheckDpi = pointsAcross * pointsDown * (kCheckDpi / 72.0) * (kCheckDpi / 72.0);
    if (!(pixelsAtCheckDpi > kCheckPixels))
        return kCheckDpi;
    return float(kCheckDpi * std::sqrt(kCheckPixels / pixelsAtCheckDpi));
}

VectorJobResult WriteVectorJob(const DocumentFile& file, const QByteArray& nativePath,
                               const QList<int>& pages, const QList<PrintableArea>& areas,
                               const QString& outputPath, const DirectDrawing& draw,
                               const PageProgress& onPage, const VectorJobLimits& limits,
                               const VectorImposition& imposition) {
    VectorJobResult result;
    RenderOutcome& rendered = result.rendered;
    JobWriter writer;
    int pageCount = 0;
    const QString openFailure = writer.open(file, nativePath, limits.passwords, pageCount);
    if (!openFailure.isEmpty()) {
        ReportRenderFailure(QStringLiteral("cannot open document: ") + openFailure);
        rendered.failure = RenderFailure::CannotOpen;
        rendered.reason = openFailure;
        return result;
    }
    QList<int> chosen = pages;
    QList<PrintableArea> papers = areas;
    if (chosen.isEmpty() && !papers.isEmpty()) {
        for (int i = 0; i < pageCount; ++i)
            chosen << i;
        papers = QList<PrintableArea>(pageCount, areas.first());
    }
    const int listed = int(std::min(chosen.size(), papers.size()));
    rendered.pageCount = pageCount;
    if (onPage)
        onPage(0, listed);
    // A page that cannot be drawn fails the document as in the standard mode, in the same words.
    const auto failWith = [&](const SheetFile& failure) {
        rendered.failure = failure.failure;
        if (failure.failure != RenderFailure::Stopped) {
            rendered.reason = failure.reason;
            rendered.mupdfError = failure.mupdfError;
            ReportRenderFailure(failure.logLine);
        }
    };
    // One listed page into the job, checked; false when the document ends there.
    int drawn = 0;
    const auto writePage = [&](int position, const PrintableArea& area) {
        const int index = chosen[position];
        const float rasterDpi = float(area.dpi > 0 ? area.dpi : kRasterDpi);
        if (index < 0 || index >= pageCount) {
            failWith({{},
                      QStringLiteral("页码超出范围：%1（共 %2 页）").arg(index + 1).arg(pageCount),
                      QStringLiteral("cannot write page: page %1 is not in the document").arg(index + 1),
                      RenderFailure::PageFailed,
                      0});
            return false;
        }
        if (StopRequested(limits.stop)) {
            rendered.failure = RenderFailure::Stopped;
            return false;
        }
        const PageAttempt attempt = writer.addPage(index, area, limits);
        if (attempt.verdict == PageVerdict::Stopped) {
            rendered.failure = RenderFailure::Stopped;
            return false;
        }
        if (attempt.verdict == PageVerdict::TimedOut) {
            rendered.failure = RenderFailure::PageTimedOut;
            rendered.reason = QStringLiteral("渲染超过 %1 毫秒").arg(limits.pageTimeout.count());
            ReportRenderFailure(QStringLiteral("cannot render page: it took longer than %1 ms")
                                    .arg(limits.pageTimeout.count()));
            return false;
        }
        // The check: the page as the document draws it, small, against its vector page drawn back.
        const DirectPage direct = draw(index, attempt.checkDpi);
        if (direct.failure.failure != RenderFailure::None) {
            if (attempt.verdict == PageVerdict::Written)
                writer.dropLastPage();
            failWith(direct.failure);
            return false;
        }
        QString why = attempt.why;
        if (attempt.verdict == PageVerdict::Written) {
            const double share = writer.differingShare(index, direct, area, limits);
            if (share > kCheckTolerance) {
                writer.dropLastPage();
                why = QStringLiteral("精细模式的页面有 %1% 与原页面不同").arg(share * 100, 0, 'f', 1);
            }
        }
        if (!why.isEmpty()) {
            const DirectPage raster = draw(index, rasterDpi);
            if (raster.failure.failure != RenderFailure::None) {
                failWith(raster.failure);
                return false;
            }
            const QString rasterFailure = writer.addRaster(index, raster, area);
            if (!rasterFailure.isEmpty()) {
                failWith({{},
                          rasterFailure,
                          QStringLiteral("cannot write page: ") + rasterFailure,
                          RenderFailure::PageFailed,
                          0});
                return false;
            }
            if (result.rasterPages.isEmpty())
                result.rasterReason = why;
            result.rasterPages << index;
            result.rasterDpi = int(rasterDpi);
        }
        ++drawn;
        if (onPage)
            onPage(drawn, listed);
        return true;
    };
    if (imposition.sides.isEmpty()) {
        for (int position = 0; position < listed; ++position) {
            if (!writePage(position, papers[position]))
                break;
            rendered.pagesRendered = drawn;
        }
    } else {
        // Each side's pages go in as pages of their own, each checked as unimposed pages are, and are then
        // joined into the side's page. A side cut short by a failed page is taken out again.
        for (const VectorSide& side : imposition.sides) {
            int cellPages = 0;
            bool ended = false;
            for (qsizetype c = 0; c < std::min(side.positions.size(), side.cells.size()) && !ended; ++c) {
                const int position = side.positions[c];
                if (position < 0 || (position < listed && chosen[position] < 0))
                    continue; // a blank cell, or a blank page in it
                if (position >= listed) {
                    failWith({{},
                              QStringLiteral("页码超出范围：%1").arg(position + 1),
                              QStringLiteral("cannot write page: place %1 is not planned").arg(position + 1),
                              RenderFailure::PageFailed,
                              0});
                    ended = true;
                    break;
                }
                writer.placeInCell(side.cells[c]);
                ended = !writePage(position, side.area);
                cellPages += ended ? 0 : 1;
            }
            if (ended) {
                for (int i = 0; i < cellPages; ++i)
                    writer.dropLastPage();
                break;
            }
            QList<QRectF> frames;
            if (imposition.border)
                for (qsizetype c = 0; c < std::min(side.positions.size(), side.cells.size()); ++c)
                    if (side.positions[c] >= 0 && side.positions[c] < listed &&
                        chosen[side.positions[c]] >= 0)
                        frames << side.cells[c];
            if (const QString why = writer.joinLastPages(cellPages, side.area, frames, side.upsideDown);
                !why.isEmpty()) {
                failWith(
                    {{}, why, QStringLiteral("cannot write page: ") + why, RenderFailure::PageFailed, 0});
                break;
            }
            rendered.pagesRendered = drawn;
            ++result.sidesWritten;
        }
    }
    // Nothing prints after a stop; pages before a failed page still do.
    if (rendered.failure != RenderFailure::Stopped && (rendered.pagesRendered > 0 || result.sidesWritten > 0))
        result.fileError = writer.save(outputPath);
    return result;
}
