#pragma once
// What MuPDF reports as an error and then passes over without losing anything of a page, set right before
// the page runs, so that the errors of a run are what the page lost.

#include <mupdf/fitz.h>

// A PDF page group's blending colour space that cannot be loaded (a name that is no colour space, say):
// MuPDF reports it and blends in the page's own colour space, as other readers do. It is taken out of the
// page's group, which then blends as drawn. True when one was taken out; the errors MuPDF reported while
// trying it are the caller's to disregard.
bool DropUnloadableGroupColourSpace(fz_context* ctx, fz_page* page);
