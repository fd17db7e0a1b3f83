#pragma once
// One field of a print ticket as the command line and batch files write it: copies, pages, media, tray,
// sides, color, quality, number-up, booklet. The command-line options and every column of a batch file go
// through here.

#include "engine/batch/print_ticket.h"

#include <QByteArray>
#include <QString>

// Sets the field `name` of the ticket from its text; the usage error when the name or the value is not one
// (empty when it was set). "media" takes an IPP media name or "by-page-size"; "pages" takes ranges as
// people type them, with odd, even and reverse among them; "number-up" 1, 2, 4, 6, 9 or 16; "booklet" yes
// or no.
QString SetTicketField(PrintTicket& ticket, const QByteArray& name, const QString& value);

// Whether a batch file's column of that name exists (path, or a ticket field).
bool KnownBatchColumn(const QByteArray& name);
