/*
 * Sets up a MuPDF context whose callbacks tally errors and warnings in a struct the caller owns.
 * Nothing here resets the counts, so a caller notes them before a step and compares afterwards.
 */
#include "engine/render/mupdf_reports.h"

#include "engine/render/page_memory.h"

#include <cstdio>
#include <cstring>
#include <mupdf/fitz.h>

namespace {

bool startsWith(const char* message, const char* prefix) {
    return std::strncmp(message, prefix, std::strlen(prefix)) == 0;
}

void countError(void* reports, const char* message) {
    auto* counted = static_cast<MupdfReports*>(reports);
    ++counted->errors;
    // A longer message is cut to 255 bytes plus the closing zero.
    std::snprintf(counted->lastError, sizeof counted->lastError, "%s", message);
}

void countWarning(void* reports, const char* message) {
    auto* counted = static_cast<MupdfReports*>(reports);
    if (!startsWith(message, "ICC support is not available"))
        ++counted->warnings;
    // Tested separately, so a cut name raises both counts.
    if (startsWith(message, "name is too long"))
        ++counted->cutNames;
}

} // namespace

fz_context* NewReportingContext(std::size_t storeBytes, MupdfReports& reports) {
    fz_context* ctx = NewPageMemoryContext(storeBytes);
    if (ctx) {
        fz_set_error_callback(ctx, countError, &reports);
        fz_set_warning_callback(ctx, countWarning, &reports);
    }
    return ctx;
}
