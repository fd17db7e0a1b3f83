#pragma once
// Turns one PDF or XPS document into one sheet image per page in the scratch folder: every page (or the
// pages chosen) rendered at 144 dpi, fitted undistorted and centred onto a white sheet of its paper's shape
// (A4 unless chosen), saved as <folder>/<index>.png.

#include "engine/common/page_plan.h"
#include "engine/common/render_limits.h"
#include "engine/common/render_outcome.h"
#include "platform/orientation.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// Appends the sheet paths to pageImages in page order; a page whose sheet was not written is not listed.
// Failures are also written to standard error, one line each, in English as MuPDF's own tools word them.
// A stop request ends rendering after the pages under way; the outcome says so.
// The planner, when given, chooses the pages (in print order) and each one's paper, whose shape its sheet
// takes; without one every page goes on the A4-shaped sheet. A plan that refuses the document renders
// nothing and fails it as PagesNotInDocument.
RenderOutcome RenderDocumentPages(const QString& documentPath, const QString& scratchFolder,
                                  QStringList& pageImages, Orientation orientation,
                                  const PageProgress& onPage = {}, const RenderLimits& limits = {},
                                  const PagePlanner& planner = {});

enum class RenderMode {
    AllCores,  // helper threads make pages too, one a core the batch grants, each taking the next page;
               // the default
    OneThread, // everything in the caller's thread
};

// RenderDocumentPages with the choice of threads, for measuring and for comparing the two.
RenderOutcome RenderDocumentPagesWith(const QString& documentPath, const QString& scratchFolder,
                                      QStringList& pageImages, Orientation orientation,
                                      const PageProgress& onPage, RenderMode mode,
                                      const RenderLimits& limits = {}, const PagePlanner& planner = {});
