#pragma once
// A document made ready for the fine mode: its job document written from the pages' vector content into
// the document's scratch folder, with the pages the vector path could not write (or wrote unlike the page)
// drawn as rasters at the printer's resolution.

#include "engine/common/page_plan.h"
#include "engine/common/render_limits.h"
#include "engine/common/render_outcome.h"
#include "platform/orientation.h"
#include "platform/printable_area.h"

#include <QString>

struct FineDocument {
    RenderOutcome rendered; // as RenderDocumentPages says it; pagesRendered counts the job's pages
    QString jobFile;        // the job document; empty when none was written
    int jobPages = 0;       // its pages: one a side when imposed, else one a page
    QString note;           // for the user when some pages went as sheets; empty otherwise
};

// The planner, when given, chooses the pages and their papers (see RenderDocumentPages); without one every
// page goes on `area`.
FineDocument MakeFineDocument(const QString& documentPath, const QString& scratchFolder,
                              const PrintableArea& area, Orientation orientation,
                              const PageProgress& onPage = {}, const RenderLimits& limits = {},
                              const PagePlanner& planner = {});
