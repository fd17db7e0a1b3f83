/*
 * Reads PDFs back through MuPDF so tests can check page sizes, rendered pixels, text, catalog
 * entries and content-stream names. Each function that opens a file itself makes its own context,
 * works inside fz_try, releases in fz_always and gives an empty, false or -1 result from fz_catch.
 * The comparison functions build on this: pages are drawn, the box around their ink is found, and
 * differing pixels are counted or the closest original page is picked.
 */
#include "pdf_probe.h"

#include "platform/file_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

// Copies a pixmap into an RGB image with memory of its own. With three or more components the
// first three are taken as red, green and blue; with fewer, the first is repeated, so grey 90
// becomes 90, 90, 90.
QImage toImage(fz_context* ctx, fz_pixmap* pix) {
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix),
              n = fz_pixmap_components(ctx, pix);
    QImage image(w, h, QImage::Format_RGB888);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const unsigned char* in = samples + y * stride;
        for (int x = 0; x < w; ++x, in += n) {
            out[3 * x] = in[0];
            out[3 * x + 1] = n >= 3 ? in[1] : in[0];
            out[3 * x + 2] = n >= 3 ? in[2] : in[0];
        }
    }
    return image;
}

} // namespace

std::vector<InspectedPage> InspectPdf(const QString& path, int dpi) {
    std::vector<InspectedPage> pages;
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    // fz_try is built on setjmp, so variables changed inside it and read afterwards need fz_var to
    // keep their values after an error.
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, NativeFromPath(path).constData());
        pdf_document* pdf = pdf_specifics(ctx, doc);
        const int count = fz_count_pages(ctx, doc);
        for (int i = 0; i < count; ++i) {
            InspectedPage inspected;
            // Null for a document that is not a PDF; mediaBox and rotate then keep their defaults.
            if (pdf) {
                pdf_obj* obj = pdf_lookup_page_obj(ctx, pdf, i);
                // MediaBox and Rotate may stand on a parent node of the page tree, hence the
                // inheritable lookup. This box is the sheet before rotation, while the bounds
                // taken below include it: a 595 x 842 box with Rotate 90 is shown as 842 x 595.
                const fz_rect box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(MediaBox)));
                inspected.mediaBox = QSizeF(box.x1 - box.x0, box.y1 - box.y0);
                inspected.rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Rotate)));
            }
            page = fz_load_page(ctx, doc, i);
            const fz_rect bounds = fz_bound_page(ctx, page);
            inspected.shown = QSizeF(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
            // With dpi 0 the page is measured but not drawn, which is enough to count pages. PDF
            // units are 1/72 inch, so 36 dpi scales by 0.5.
            if (dpi > 0) {
                pix = fz_new_pixmap_from_page(ctx, page, fz_scale(dpi / 72.0f, dpi / 72.0f),
                                              fz_device_rgb(ctx), 0);
                inspected.rendered = toImage(ctx, pix);
                fz_drop_pixmap(ctx, pix);
                // Cleared after the drop, as fz_always drops it again; dropping null does nothing.
                pix = nullptr;
            }
            fz_drop_page(ctx, page);
            page = nullptr;
            pages.push_back(std::move(inspected));
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        // One bad page discards those already read, so a caller gets the whole document or
        // nothing.
        pages.clear();
    }
    return pages;
}

QImage FirstPageImage(const QString& path, int pageIndex) {
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    pdf_document* doc = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* pix = nullptr;
    QImage result;
    fz_var(doc);
    fz_var(image);
    fz_var(pix);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, NativeFromPath(path).constData());
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, pageIndex);
        pdf_obj* xobjects = pdf_dict_getp_inheritable(ctx, page, "Resources/XObject");
        // Only the first XObject entry is loaded, as an image at its stored size, without the
        // page's scaling. A page without XObjects leaves the result null.
        if (pdf_dict_len(ctx, xobjects) > 0) {
            image = pdf_load_image(ctx, doc, pdf_dict_get_val(ctx, xobjects, 0));
            pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            result = toImage(ctx, pix);
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        result = QImage();
    }
    return result;
}

// Grows a box around the pixels that have a channel below 240, so white and near-white do not
// count. The corners are inclusive: ink in columns 10 to 19 gives a width of 10. Without ink,
// right stays -1 and the rectangle is empty.
QRect InkBox(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) < 240 || qGreen(p) < 240 || qBlue(p) < 240) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QString PageText(const QString& path, int pageIndex) {
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    fz_document* doc = nullptr;
    fz_stext_page* text = nullptr;
    fz_buffer* buffer = nullptr;
    QString found;
    fz_var(doc);
    fz_var(text);
    fz_var(buffer);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, NativeFromPath(path).constData());
        text = fz_new_stext_page_from_page_number(ctx, doc, pageIndex, nullptr);
        buffer = fz_new_buffer_from_stext_page(ctx, text);
        found = QString::fromUtf8(fz_string_from_buffer(ctx, buffer));
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buffer);
        fz_drop_stext_page(ctx, text);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        found.clear();
    }
    return found;
}

// Looks only at entries directly in the Root dictionary; an unreadable file gives false, just like
// an absent key.
bool CatalogHas(const QString& path, const char* key) {
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    pdf_document* doc = nullptr;
    bool has = false;
    fz_var(doc);
    fz_var(has);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, NativeFromPath(path).constData());
        has = pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), key) != nullptr;
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        has = false;
    }
    return has;
}

QImage DrawForPrint(const QString& path, int pageIndex, int dpi) {
    return DrawForPrint(path, pageIndex, double(dpi), double(dpi));
}

QImage DrawForPrint(const QString& path, int pageIndex, double dpiAcross, double dpiDown) {
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    QImage result;
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, NativeFromPath(path).constData());
        page = fz_load_page(ctx, doc, pageIndex);
        const fz_matrix scale = fz_scale(float(dpiAcross / 72), float(dpiDown / 72));
        // The Print usage selects the layers and annotations meant for paper instead of the
        // screen; pages of other formats are drawn plainly.
        if (pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page))
            pix = pdf_new_pixmap_from_page_with_usage(ctx, pdfPage, scale, fz_device_rgb(ctx), 0, "Print");
        else
            pix = fz_new_pixmap_from_page(ctx, page, scale, fz_device_rgb(ctx), 0);
        result = toImage(ctx, pix);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        result = QImage();
    }
    return result;
}

// Cuts each page to its ink box and scales the original to the printed one's size, so a different
// margin or scale does not count as a difference. The result runs from 0 to 1: 50 differing pixels
// in a 100 x 100 box give 0.005.
double DifferingShare(const QImage& original, const QImage& printed) {
    const QRect originalInk = InkBox(original), printedInk = InkBox(printed);
    if (originalInk.isEmpty() || printedInk.isEmpty())
        return originalInk.isEmpty() && printedInk.isEmpty() ? 0.0 : 1.0;
    const QImage expected = original.copy(originalInk)
                                .scaled(printedInk.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB888);
    const QImage got = printed.copy(printedInk).convertToFormat(QImage::Format_RGB888);
    long long differing = 0;
    for (int y = 0; y < got.height(); ++y) {
        const uchar* a = expected.constScanLine(y);
        const uchar* b = got.constScanLine(y);
        // A pixel counts once if any channel is off by more than 64, which lets slightly different
        // edge smoothing pass.
        for (int x = 0; x < got.width() * 3; x += 3)
            if (std::abs(a[x] - b[x]) > 64 || std::abs(a[x + 1] - b[x + 1]) > 64 ||
                std::abs(a[x + 2] - b[x + 2]) > 64)
                ++differing;
    }
    return double(differing) / (double(got.width()) * got.height());
}

// Returns the number of bytes in the longest name, without its slash, found in the decoded content
// streams; 0 when there is none, -1 when the file cannot be read.
int LongestContentName(const QString& path) {
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    pdf_document* doc = nullptr;
    fz_buffer* data = nullptr;
    int longest = -1;
    fz_var(doc);
    fz_var(data);
    fz_var(longest);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, NativeFromPath(path).constData());
        longest = 0;
        for (int number = 1, count = pdf_xref_len(ctx, doc); number < count; ++number) {
            pdf_obj* object = pdf_new_indirect(ctx, doc, number, 0);
            // Images, font programs that carry Length1 and functions hold data in which a slash
            // byte does not start a name, so they are left out.
            const bool content =
                pdf_is_stream(ctx, object) &&
                !pdf_name_eq(ctx, pdf_dict_get(ctx, object, PDF_NAME(Subtype)), PDF_NAME(Image)) &&
                !pdf_dict_get(ctx, object, PDF_NAME(Length1)) &&
                !pdf_dict_get(ctx, object, PDF_NAME(FunctionType));
            if (content) {
                data = pdf_load_stream(ctx, object);
                unsigned char* bytes = nullptr;
                const std::size_t size = fz_buffer_storage(ctx, data, &bytes);
                int run = -1; // the length of the name being read, or -1 outside a name
                // In "/Im12 Do" the slash sets run to 0, four characters raise it to 4, and the
                // space ends the name. In "/A/BC" the second slash starts afresh. A zero byte ends
                // a name too, as strchr also matches the terminator of its list.
                for (std::size_t i = 0; i < size; ++i) {
                    const char c = char(bytes[i]);
                    if (c == '/')
                        run = 0;
                    else if (run >= 0 &&
                             (std::isspace(static_cast<unsigned char>(c)) || std::strchr("()<>[]{}%", c)))
                        run = -1;
                    else if (run >= 0)
                        longest = std::max(longest, ++run);
                }
                fz_drop_buffer(ctx, data);
                data = nullptr;
            }
            pdf_drop_obj(ctx, object);
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, data);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        longest = -1;
    }
    return longest;
}

namespace {

// The page drawn as it prints through `placement` (from its points, its bounds' corner at 0,0, to pixels)
// onto a white canvas of `size`; null when it cannot be drawn.
QImage drawPlaced(const QString& path, int pageIndex, fz_matrix placement, QSize size) {
    std::unique_ptr<fz_context, ContextDeleter> owner(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    fz_context* ctx = owner.get();
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_device* device = nullptr;
    QImage result;
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_var(device);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, NativeFromPath(path).constData());
        page = fz_load_page(ctx, doc, pageIndex);
        const fz_rect bounds = fz_bound_page(ctx, page);
        // fz_concat applies its left matrix first: the page's corner moves to 0,0 before placement
        // scales and shifts it.
        const fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), placement);
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), size.width(), size.height(), nullptr, 0);
        // A new pixmap's samples are not initialised; 255 makes it white paper.
        fz_clear_pixmap_with_value(ctx, pix, 255);
        device = fz_new_draw_device(ctx, fz_identity, pix);
        if (pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page))
            pdf_run_page_with_usage(ctx, pdfPage, device, ctm, "Print", nullptr);
        else
            fz_run_page(ctx, page, device, ctm, nullptr);
        // Flushes pending drawing; dropping the device does not, so this comes before the pixels
        // are read.
        fz_close_device(ctx, device);
        result = toImage(ctx, pix);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        result = QImage();
    }
    return result;
}

} // namespace

// Redraws the original where the print has it and compares at that spot, rather than resizing a
// finished picture as DifferingShare does. 1.0 also stands for a page that could not be lined up
// or redrawn.
double DifferingShareOfPage(const QString& original, int pageIndex, const QString& printed, int dpi) {
    const QImage got = DrawForPrint(printed, pageIndex, dpi);
    const QImage first = DrawForPrint(original, pageIndex, dpi);
    if (InkBox(got).isEmpty() || InkBox(first).isEmpty())
        return DifferingShare(first, got);
    // Where the job put the page, to a tenth of a pixel: both ink boxes found at four times the resolution.
    // Lined up to the whole pixel only, the edges of sharp content and hairlines fall on other pixels than
    // the original's, which then counts as differing though nothing moved.
    constexpr int kFiner = 4;
    const QRect gotInk = InkBox(DrawForPrint(printed, pageIndex, dpi * kFiner));
    const QRect firstInk = InkBox(DrawForPrint(original, pageIndex, dpi * kFiner));
    if (gotInk.isEmpty() || firstInk.isEmpty())
        return 1.0;
    const double across = double(gotInk.width()) / firstInk.width();
    const double down = double(gotInk.height()) / firstInk.height();
    // Example at the finer resolution: the original ink starts at 400 and is 800 wide, the printed
    // ink starts at 440 and is 760 wide. Then across is 760 / 800 = 0.95 and the shift is (440 -
    // 400 * 0.95) / 4 = 15 pixels. Original ink at pixel 100 lands on 95 + 15 = 110, which is 440
    // / 4.
    const fz_matrix placement =
        fz_concat(fz_scale(float(dpi / 72.0 * across), float(dpi / 72.0 * down)),
                  fz_translate(float((gotInk.left() - firstInk.left() * across) / kFiner),
                               float((gotInk.top() - firstInk.top() * down) / kFiner)));
    const QImage expected = drawPlaced(original, pageIndex, placement, got.size());
    if (expected.isNull())
        return 1.0;
    // The union of both boxes, so ink present on one side only is counted as well.
    const QRect compared = InkBox(got) | InkBox(expected);
    long long differing = 0;
    for (int y = compared.top(); y <= compared.bottom(); ++y) {
        const uchar* a = expected.constScanLine(y);
        const uchar* b = got.constScanLine(y);
        for (int x = 3 * compared.left(); x <= 3 * compared.right(); x += 3)
            differing += std::abs(a[x] - b[x]) > 64 || std::abs(a[x + 1] - b[x + 1]) > 64 ||
                         std::abs(a[x + 2] - b[x + 2]) > 64;
    }
    return double(differing) / (double(compared.width()) * compared.height());
}

namespace {

// A page as drawn, its ink cut out and brought to one small grey size: pages compare whatever paper and
// margins they were printed on.
QImage InkPicture(const QImage& page) {
    const QRect ink = InkBox(page);
    // A blank page is taken whole. The fixed size ignores the ink's own proportions and gives the
    // pictures the same rows and columns, which Difference relies on.
    return page.copy(ink.isEmpty() ? page.rect() : ink)
        .convertToFormat(QImage::Format_Grayscale8)
        .scaled(210, 297, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Sums the grey differences over the pixels: 0 for identical pictures. Both must be Grayscale8 and
// b at least as large as a, since a's size drives the loops.
long long Difference(const QImage& a, const QImage& b) {
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    return sum;
}

} // namespace

// Gives for each printed page, document by document, the 1-based number of the original page it
// resembles most, so a job with the pages in the order 2, 1 gives 2, 1. This is the nearest match,
// not proof that the pages are equal.
std::vector<int> PagesShown(const QStringList& documents, const QString& original) {
    std::vector<QImage> originals;
    for (const InspectedPage& page : InspectPdf(original, 72))
        originals.push_back(InkPicture(page.rendered));
    std::vector<int> shown;
    for (const QString& document : documents) {
        for (const InspectedPage& page : InspectPdf(document, 72)) {
            const QImage picture = InkPicture(page.rendered);
            int best = 0;
            // Strictly less, so among equally close pages the lowest number wins.
            for (size_t i = 1; i < originals.size(); ++i)
                if (Difference(picture, originals[i]) < Difference(picture, originals[size_t(best)]))
                    best = int(i);
            shown.push_back(best + 1);
        }
    }
    return shown;
}
