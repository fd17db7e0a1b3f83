#pragma once
// How rendering a document or a page ended, as both sides of the render process speak of it: the kind of
// failure, the reason for the user and the line for standard error.

#include <QString>
#include <functional>

// What ended rendering early. The worker turns it into the document's outcome kind.
enum class RenderFailure {
    None,
    CannotOpen,         // the document could not be opened or its pages counted
    NotRegularFile,     // a folder, FIFO, device or socket named like a document
    NoPages,            // it opened and has no page
    PageFailed,         // a page could not be rendered or its sheet written
    PageTimedOut,       // a page took longer than the time bound for one page
    Stopped,            // a stop request
    JobDocumentFailed,  // the fine mode's job document could not be written
    PagesNotInDocument, // the pages asked for are all past the document's end
    PasswordMissing,    // it is encrypted and no password was given
    PasswordWrong,      // it is encrypted and no password given opens it
};

struct RenderOutcome {
    int pageCount = 0; // pages the document has; 0 when it could not be opened
    int pagesRendered = 0;
    // Why rendering stopped, for the user: our phrase in Chinese, MuPDF's or the system's text after "："
    // (or that text alone where the failure's kind says enough). Empty when none, and for a document
    // without pages.
    QString reason;
    RenderFailure failure = RenderFailure::None;
    int mupdfError = 0;   // MuPDF's error code (FZ_ERROR_*) when MuPDF raised the failure; 0 otherwise
    bool damaged = false; // NoPages: MuPDF found the document damaged when opening it
    QString note;         // said of a document that prints all the same: pages asked for that it lacks
};

// Called once with pagesDone 0 as soon as the page count is known, then after each page's sheet is written
// and listed.
using PageProgress = std::function<void(int pagesDone, int pageCount)>;

// Writes a failure's log line to standard error, whole, as rendering reports each failure once: through
// the writer set, when there is one (the command line escapes the line as it escapes its output), else as
// it is. The line quotes MuPDF, which quotes bytes of the document.
void ReportRenderFailure(const QString& line);
using FailureLogWriter = void (*)(const QString& line);
void SetFailureLogWriter(FailureLogWriter writer);

// One page's sheet made on its own, for a caller that goes page by page.
struct SheetFile {
    QString path; // <folder>/<index>.png; empty when the sheet was not written
    QString reason;
    QString logLine;
    RenderFailure failure = RenderFailure::None;
    int mupdfError = 0;
};

// How one page ended: the reason and log line of its failure (empty when its sheet was written), and its
// kind.
struct PageResult {
    QString reason;
    QString logLine;
    RenderFailure failure = RenderFailure::None;
    int mupdfError = 0;

    bool failed() const { return failure != RenderFailure::None; }
};
