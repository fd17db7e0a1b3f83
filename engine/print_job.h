#pragma once
// The inputs of a batch, filled by the window (or the command line) before the worker starts, and the
// progress events by which the worker reports back. The worker reads the globals without a lock: they are
// written only while no worker runs.

#include <QEvent>
#include <QString>
#include <QStringList>
#include <chrono>

struct PrintSettings {
    int copies = 0;    // 1 to 300 from the window
    int landscape = 0; // 1 for landscape, else 0
    QString printerName;
    std::chrono::milliseconds pageTimeout{60'000};
};

extern QStringList g_printQueue;
extern PrintSettings g_printSettings;

// What happened to one document. "Printed" means every page was rendered and every copy's job was
// accepted by the print system.
struct DocumentOutcome {
    int pageCount = 0;     // pages the document has; 0 when it could not be opened or has none
    int pagesRendered = 0; // pages that reached the page image list
    int copiesRequested = 0;
    int copiesAccepted = 0; // jobs the print system took
    QString renderError;    // MuPDF's message for the first page or document failure
    QString printError;     // the print system's message for the first refused job

    bool printed() const {
        return pageCount > 0 && pagesRendered == pageCount && copiesAccepted == copiesRequested &&
               renderError.isEmpty() && printError.isEmpty();
    }
    // One line for the user: why the document did not print; empty when it did.
    QString reason() const;
};

inline constexpr QEvent::Type WM_PRINT_PROGRESS = static_cast<QEvent::Type>(QEvent::User + 12);

// Posted by the worker to its receiver. A batch posts, for each document i in queue order, PageDone events
// while it renders and one DocumentDone event, then exactly one BatchDone event with index -1.
class PrintProgressEvent : public QEvent {
public:
    enum class Kind { PageDone, DocumentDone, BatchDone };

    PrintProgressEvent(Kind eventKind, int queueIndex, QString path)
        : QEvent(WM_PRINT_PROGRESS), kind(eventKind), index(queueIndex), documentPath(std::move(path)) {}

    Kind kind;
    int index;               // queue index, -1 for BatchDone
    QString documentPath;    // the document the event is about; rows are found by it
    int pagesDone = 0;       // PageDone: pages finished so far
    int pageCount = 0;       // PageDone: pages of the document
    DocumentOutcome outcome; // DocumentDone
};
