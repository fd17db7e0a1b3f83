#pragma once
// Two stages over the documents of a batch: while document i is printed (its job document made and its
// copies sent) on the calling thread, the documents after it render, each on a thread of its own, beside
// document i's rendering when that is still under way, so a batch of short documents keeps every core busy.
// Printing still goes one document after another in queue order, and so do the progress events.

#include "engine/common/stop_request.h"
#include "engine/worker/ordered_progress.h"

#include <functional>

// Renders document `index` into place `slot` (0 to renderers - 1), posting its progress through the
// OrderedProgress. The documents in flight never share a place.
using RenderStage = std::function<void(int index, int slot, OrderedProgress& progress)>;
// Prints document `index` from place `slot` and empties the place; returns its DocumentDone event.
using PrintStage = std::function<PrintProgressEvent*(int index, int slot)>;

// Runs documents 0..count-1 through both stages, at most `renderers` documents in flight (the one printing
// included); `meanwhile` runs on the calling thread while the first document renders. A stop request ends
// it: a document not yet started is not rendered, and one rendered but not yet current is not printed and
// its events go unseen. The stages are given positions 0..count-1; where a document passes through more
// than once, documentAt tells the document (the index its events carry) at each position.
void RunDocumentPipeline(int count, const RenderStage& render, const PrintStage& print,
                         OrderedProgress& progress, const StopRequest* stop,
                         const std::function<void()>& meanwhile = {}, int renderers = 2,
                         const std::function<int(int position)>& documentAt = {});
