#include "engine/render/print_usage.h"

void RunPageForPrint(fz_context* ctx, fz_page* page, fz_device* device, fz_matrix transform,
                     fz_cookie* cookie) {
    if (pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page))
        pdf_run_page_with_usage(ctx, pdfPage, device, transform, kPrintUsage, cookie);
    else
        fz_run_page(ctx, page, device, transform, cookie);
}
