/*
 * Test-loads a PDF page group's colour space and, if that fails, removes the entry from the group
 * dictionary held in memory.
 */
#include "engine/render/page_repairs.h"

#include <mupdf/pdf.h>

bool DropUnloadableGroupColourSpace(fz_context* ctx, fz_page* page) {
    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    if (!pdfPage)
        return false;
    pdf_obj* group = pdf_dict_get(ctx, pdfPage->obj, PDF_NAME(Group));
    pdf_obj* colourSpace = pdf_dict_get(ctx, group, PDF_NAME(CS));
    if (!colourSpace)
        return false;
    fz_colorspace* loaded = nullptr;
    bool unloadable = false;
    // MuPDF's fz_try rests on setjmp, so locals changed inside it and read afterwards need fz_var
    // to survive a throw.
    fz_var(loaded);
    fz_var(unloadable);
    fz_try(ctx) {
        loaded = pdf_load_colorspace(ctx, colourSpace);
    }
    fz_catch(ctx) {
        // A file still arriving, or a stop, is no verdict on the colour space.
        unloadable = fz_caught(ctx) != FZ_ERROR_TRYLATER && fz_caught(ctx) != FZ_ERROR_ABORT;
    }
    fz_drop_colorspace(ctx, loaded);
    if (unloadable)
        pdf_dict_del(ctx, group, PDF_NAME(CS));
    return unloadable;
}
