#pragma once
// A document's file, opened once for every thread that reads it. Opening never blocks (a FIFO without a
// writer, a device) and only regular files go on, so a name cannot stall or feed a batch forever. Readers
// share the descriptor: a file renamed over the path while the document renders is never read.

#include "page_rasteriser.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QString>

struct DocumentFile {
    UniqueFd fd;
    RenderFailure failure = RenderFailure::None; // CannotOpen or NotRegularFile when fd is not valid
    QString error;                               // the line written for the failure
};

DocumentFile OpenDocumentFile(const QByteArray& nativePath);
