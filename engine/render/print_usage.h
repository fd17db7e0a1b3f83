#pragma once
// What of a page prints. A PDF page prints its optional content in its print state and only the
// annotations and widgets flagged to print; what a viewer would show is not what the document prints.
// Any other page (XPS) prints as it is.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

inline constexpr const char* kPrintUsage = "Print";

// The whole page as it prints: content, annotations and widgets.
void RunPageForPrint(fz_context* ctx, fz_page* page, fz_device* device, fz_matrix transform,
                     fz_cookie* cookie);

// Whether anything the page can draw (its resources, their forms and patterns, its annotations and their
// appearances, however deep) names optional content that is off when printing. A page whose objects are
// too many to look through, or cannot be read, counts as hiding some.
bool HidesContentWhenPrinting(fz_context* ctx, pdf_page* page);
