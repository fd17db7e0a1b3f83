#pragma once
// The fine job document of one document: one page of its paper per document page, holding the page's own
// vector content where the standard sheet would put it (fitted undistorted and centred on the sheet of the
// paper's shape), the
// sheet scaled alike in both directions and centred in the printable rectangle: unlike the standard mode's
// sheet it is never stretched. A PDF page's content and resources go over as a form, and the appearances
// of its annotations and widgets that print as forms of their own; a PDF page with optional content that
// does not print, and any other page (XPS), is run as it prints through MuPDF's PDF-writing device, so the
// job holds only what prints. Fonts and images are written once per job. A page the vector path cannot
// write goes as its raster sheet instead.
//
// Runs on the calling thread in a MuPDF context of its own, so it does not depend on who calls it.

#include "engine/common/document_file.h"
#include "engine/common/render_outcome.h"
#include "engine/common/stop_request.h"
#include "engine/render/sheet_fitter.h"
#include "platform/orientation.h"
#include "platform/printable_area.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <chrono>
#include <functional>

struct VectorJobLimits {
    const StopRequest* stop = nullptr;
    std::chrono::milliseconds pageTimeout{60'000}; // the longest the content of one page may take to run
    QList<QByteArray> passwords{};                 // tried in turn on an encrypted document
};

// A page drawn straight from the document as the standard mode draws it, its damage rules included, at
// about the resolution asked for: its pixels (valid until the next drawing) cover the page's bounds times
// `scale`, rounded; or why the page cannot print.
struct DirectPage {
    RgbPixels pixels;
    float scale = 0;
    SheetFile failure; // failure.failure None when drawn
};
using DirectDrawing = std::function<DirectPage(int pageIndex, float dpi)>;

// Every page is checked: its vector page and the page drawn directly, both at this resolution, may differ
// visibly (a channel off by more than 64 of 255) on at most this share of the page. A page that differs
// more goes as a raster at the printer's resolution, or at kRasterDpi when the printer does not say.
inline constexpr float kCheckDpi = 50;
inline constexpr double kCheckTolerance = 0.01;
inline constexpr int kRasterDpi = 300;
// A page so large that kCheckDpi would draw it in more pixels than this (an A0 page takes 3.9 million) is
// checked at a lower resolution: a poster drawn twice 10,000 pixels square cost more than its standard run.
inline constexpr double kCheckPixels = 4e6;
// The check's resolution for a page of this size in points.
float CheckDpiFor(double pointsAcross, double pointsDown);

// Pages imposed several to a side: each side's paper, the listed page (by position in the list) of each
// cell, -1 for a blank cell, and the cell's rectangle (points from the paper's top left; null: the sheet
// as unimposed); framed by a thin line when `border`. A side without pages is a blank page.
struct VectorSide {
    PrintableArea area;
    QList<int> positions;
    QList<QRectF> cells;
    bool upsideDown = false; // the side turned half round about its printable rectangle's centre
};
struct VectorImposition {
    QList<VectorSide> sides;
    bool border = false;
};

struct VectorJobResult {
    // pageCount, pagesRendered (pages in the job) and what ended the document early, as rendering says it:
    // a page that cannot be drawn, the time bound, a stop.
    RenderOutcome rendered;
    QList<int> rasterPages; // pages (from 0) that went as rasters
    QString rasterReason;   // why the first of them did
    int rasterDpi = 0;      // the resolution they went at
    QString fileError;      // why the job file could not be written; empty when it was
    int sidesWritten = 0;   // imposed: the job's pages
};

// Writes the job for the open file (nativePath tells PDF from XPS) to outputPath: the pages listed, in their
// order, each on its own paper of `areas`; with no page listed, every page on areas' first paper. Each page
// is checked against `draw`'s drawing of it. Pages before a page that failed still go in; nothing goes in
// after a stop. onPage as for RenderDocumentPages, counting the pages listed.
VectorJobResult WriteVectorJob(const DocumentFile& file, const QByteArray& nativePath,
                               const QList<int>& pages, const QList<PrintableArea>& areas,
                               const QString& outputPath, const DirectDrawing& draw,
                               const PageProgress& onPage = {}, const VectorJobLimits& limits = {},
                               const VectorImposition& imposition = {});
