#pragma once
// A document's file, opened once for every thread that reads it. Opening never blocks (a FIFO without a
// writer, a device) and only regular files go on, so a name cannot stall or feed a batch forever. Readers
// share the descriptor: a file renamed over the path while the document renders is never read.

#include "engine/common/render_outcome.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QString>
#include <ctime>
#include <sys/types.h>

struct DocumentFile {
    UniqueFd fd;
    off_t size = 0; // as opened: a file that changes in place afterwards cannot be trusted
    timespec modified{};
    RenderFailure failure = RenderFailure::None; // CannotOpen or NotRegularFile when fd is not valid
    QString reason;                              // for the user: the system's words, or what the name is
    QString logLine;                             // for standard error, in MuPDF's words
};

DocumentFile OpenDocumentFile(const QByteArray& nativePath);

// A document's file opened elsewhere and handed over; invalid when it is not a regular file.
DocumentFile AdoptDocumentFile(UniqueFd fd);

// Whether the open file still has the size and modification time it had when opened.
bool DocumentFileUnchanged(const DocumentFile& file);
