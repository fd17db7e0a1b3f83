#pragma once
// What bounds the drawing of a document's pages: a stop, the time one page may take, the batch's page
// memory, and the page sizes the renderer allows. Both the program and its render processes hold to them.

#include "engine/common/stop_request.h"

#include <QByteArray>
#include <QList>
#include <chrono>

class PageMemoryBudget;
class CoreLease;
class RenderCores;

// What may cut a document's rendering short besides a failing page.
struct RenderLimits {
    const StopRequest* stop = nullptr;             // none when null
    std::chrono::milliseconds pageTimeout{60'000}; // the longest one page may take to render
    // The batch's page memory, which each page reserves before it is drawn; none when null. A page waits
    // for its share at most twice the page timeout without any memory being given back.
    PageMemoryBudget* memory = nullptr;
    int queueIndex = 0; // the document's place in the batch: earlier documents get memory and cores first
    // The batch's cores, one for each render process at work; none when null (a document then draws on as
    // many cores as this process may use).
    RenderCores* cores = nullptr;
    // A core of those the caller's thread already holds for this document (it waited for its turn before
    // making the document's folder): the document's first render process runs on it, and it is released
    // once that thread has no page left. When null, one is taken from cores.
    CoreLease* heldCore = nullptr;
    QList<QByteArray> passwords{}; // tried in turn on an encrypted document
};

// A page whose 144 dpi raster would pass this many pixels is rendered at a smaller scale that fits.
inline constexpr long long kMaxPagePixels = 64'000'000;
inline constexpr float kPageScale = 2.0f; // 144 dpi: MuPDF renders 72 dpi at scale 1
