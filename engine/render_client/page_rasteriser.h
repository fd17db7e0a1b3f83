#pragma once
// Turns one PDF or XPS document into one sheet image per page in the scratch folder: every page rendered at
// 144 dpi, fitted undistorted and centred onto a white A4-shaped sheet, saved as <folder>/<index>.png.

#include "platform/orientation.h"
#include "engine/common/stop_request.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class PageMemoryBudget;

// What ended rendering early. The worker turns it into the document's outcome kind.
enum class RenderFailure {
    None,
    CannotOpen,     // the document could not be opened or its pages counted
    NotRegularFile, // a folder, FIFO, device or socket named like a document
    NoPages,        // it opened and has no page
    PageFailed,     // a page could not be rendered or its sheet written
    PageTimedOut,   // a page took longer than the time bound for one page
    Stopped,        // a stop request
};

struct RenderOutcome {
    int pageCount = 0; // pages the document has; 0 when it could not be opened
    int pagesRendered = 0;
    // Why rendering stopped, for the user: our phrase in Chinese, MuPDF's or the system's text after "："
    // (or that text alone where the failure's kind says enough). Empty when none, and for a document
    // without pages.
    QString reason;
    RenderFailure failure = RenderFailure::None;
    int mupdfError = 0; // MuPDF's error code (FZ_ERROR_*) when MuPDF raised the failure; 0 otherwise
};

// What may cut a document's rendering short besides a failing page.
struct RenderLimits {
    const StopRequest* stop = nullptr;             // none when null
    std::chrono::milliseconds pageTimeout{60'000}; // the longest one page may take to render
    // The batch's page memory, which each page reserves before it is drawn; none when null. A page waits
    // for its share at most twice the page timeout without any memory being given back.
    PageMemoryBudget* memory = nullptr;
    int queueIndex = 0; // the document's place in the batch: earlier documents get memory first
};

// Called once with pagesDone 0 as soon as the page count is known, then after each page's sheet is written
// and listed.
using PageProgress = std::function<void(int pagesDone, int pageCount)>;

// Writes a failure's log line to standard error, whole, as rendering reports each failure once.
void ReportRenderFailure(const QString& line);

// Appends the sheet paths to pageImages in page order; a page whose sheet was not written is not listed.
// Failures are also written to standard error, one line each, in English as MuPDF's own tools word them.
// A stop request ends rendering after the pages under way; the outcome says so.
RenderOutcome RenderDocumentPages(const QString& documentPath, const QString& scratchFolder,
                                  QStringList& pageImages, Orientation orientation,
                                  const PageProgress& onPage = {}, const RenderLimits& limits = {});

enum class RenderMode {
    TwoThreads, // a helper thread makes pages too, each thread taking the next page; the default
    OneThread,  // everything in the caller's thread
};

// RenderDocumentPages with the choice of threads, for measuring and for comparing the two.
RenderOutcome RenderDocumentPagesWith(const QString& documentPath, const QString& scratchFolder,
                                      QStringList& pageImages, Orientation orientation,
                                      const PageProgress& onPage, RenderMode mode,
                                      const RenderLimits& limits = {});

// Where an image of imageWidth x imageHeight lands on the sheet: undistorted, centred on the axis it
// leaves room on. Empty for an image or sheet without pixels.
QRect ComputeSheetTarget(int sheetWidth, int sheetHeight, int imageWidth, int imageHeight);

// The sheet's size in pixels for the orientation: A4-shaped, 2100 x 2970 upright.
QSize SheetSize(Orientation orientation);

// One page's sheet made on its own, for a caller that goes page by page.
struct SheetFile {
    QString path; // <folder>/<index>.png; empty when the sheet was not written
    QString reason;
    QString logLine;
    RenderFailure failure = RenderFailure::None;
    int mupdfError = 0;
};
