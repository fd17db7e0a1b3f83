#pragma once
// A document's page count, asked of a render process as a batch opens the document, for a list that shows
// how many pages it holds before anything prints.

#include "engine/common/stop_request.h"

#include <QString>
#include <chrono>
#include <optional>

// Nothing when the document cannot be opened (or counted) within the bound, or a stop came first.
std::optional<int> CountDocumentPages(const QString& documentPath, std::chrono::milliseconds bound,
                                      const StopRequest* stop = nullptr);
