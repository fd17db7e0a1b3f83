#pragma once
// A MuPDF context of the render process whose errors and warnings are counted instead of printed: MuPDF
// writes its running commentary to standard error, and the render process reports each failure once, in
// its own words. Every error MuPDF throws is reported, whether something catches it or not; so is every
// warning, which often says what it repaired.

#include <cstddef>

struct fz_context;

struct MupdfReports {
    int errors = 0;
    char lastError[256] = {}; // the last error's words
    // Warnings but the one a build without colour management gives once, which tells of no repair.
    int warnings = 0;
    // Names MuPDF cut to their first 127 bytes as it read them (see pdf_names.h).
    int cutNames = 0;
};

// A new context over the page memory (see page_memory.h) reporting into reports, which must outlive it;
// null when none can be made.
fz_context* NewReportingContext(std::size_t storeBytes, MupdfReports& reports);
