#pragma once
// A batch file: one document a line with its own ticket, as CSV with a header line or as JSON lines (one
// object a line). Columns and keys: path (required), copies, pages, media, tray, sides, color, quality; a
// field left out or empty takes the command line's value. A relative path is taken from the batch file's
// folder. Blank lines are skipped.

#include "engine/batch/print_ticket.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct BatchFileEntry {
    QString path;         // absolute
    QByteArray givenPath; // as written in the file
    PrintTicket ticket;
};

struct BatchFile {
    QList<BatchFileEntry> entries;
    QString error; // a usage error naming the line; empty when the file is fine
};

// Reads the batch file at `path` (as given; relative to the current folder), each entry's ticket starting
// from `base`.
BatchFile ReadBatchFile(const QByteArray& path, const PrintTicket& base);
