/*
 * Draws a page in its print state, and finds out whether that state hides any of its content. The
 * search walks the page's resources and annotations with its own stack instead of recursion, so
 * deep nesting does not use up the call stack. It ends at the first hidden content, and its
 * doubtful endings, an error or too many objects, answer true.
 */
#include "engine/render/print_usage.h"

#include <unordered_set>
#include <vector>

namespace {

// The most objects a page's look-through visits: real pages reach a few thousand.
constexpr std::size_t kMaxVisited = 50'000;

} // namespace

void RunPageForPrint(fz_context* ctx, fz_page* page, fz_device* device, fz_matrix transform,
                     fz_cookie* cookie) {
    if (pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page))
        pdf_run_page_with_usage(ctx, pdfPage, device, transform, kPrintUsage, cookie);
    else
        fz_run_page(ctx, page, device, transform, cookie);
}

bool HidesContentWhenPrinting(fz_context* ctx, pdf_page* page) {
    bool hides = true;
    fz_var(hides);
    fz_try(ctx) {
        std::vector<pdf_obj*> pending{pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources)),
                                      pdf_dict_get(ctx, page->obj, PDF_NAME(Annots))};
        std::unordered_set<int> seen;
        std::size_t visited = 0;
        hides = false;
        while (!pending.empty() && !hides) {
            pdf_obj* object = pending.back();
            pending.pop_back();
            // A loop in a PDF must pass through an indirect reference, so remembering object
            // numbers is enough to end it. Direct objects have no number of their own and are not
            // looked up.
            if (pdf_is_indirect(ctx, object) && !seen.insert(pdf_to_num(ctx, object)).second)
                continue;
            // Counted after the duplicate test, so repeats are free; scalars and arrays count as
            // well.
            if (++visited > kMaxVisited) {
                hides = true;
                break;
            }
            if (pdf_is_array(ctx, object)) {
                for (int i = 0, n = pdf_array_len(ctx, object); i < n; ++i)
                    pending.push_back(pdf_array_get(ctx, object, i));
                continue;
            }
            if (!pdf_is_dict(ctx, object))
                continue;
            pdf_obj* type = pdf_dict_get(ctx, object, PDF_NAME(Type));
            if (pdf_name_eq(ctx, type, PDF_NAME(OCG)) || pdf_name_eq(ctx, type, PDF_NAME(OCMD))) {
                hides = pdf_is_ocg_hidden(ctx, page->doc, nullptr, kPrintUsage, object);
                continue;
            }
            // Other pages are reached through links and parents, never drawn by this one.
            if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
                pdf_name_eq(ctx, type, PDF_NAME(Catalog)))
                continue;
            for (int i = 0, n = pdf_dict_len(ctx, object); i < n; ++i) {
                pdf_obj* key = pdf_dict_get_key(ctx, object, i);
                // These keys lead upwards, an annotation's P to its page for instance, and would
                // take the search out of what this page draws.
                if (!pdf_name_eq(ctx, key, PDF_NAME(Parent)) && !pdf_name_eq(ctx, key, PDF_NAME(P)))
                    pending.push_back(pdf_dict_get_val(ctx, object, i));
            }
        }
    }
    fz_catch(ctx) {
        hides = true;
    }
    return hides;
}
