#pragma once
// tarnwick-print --watch DIR and --report: the watched folder as a service, and its journal as a report.

#include "command_line.h"
#include "engine/batch/batch.h"
#include "platform/print_destination.h"

#include <memory>

// Runs until a termination signal: exit status 0 after a clean stop, 1 when the folder or the journal
// cannot be used.
class TerminationSignals;
// terminations: the program's own, made before the print system was first asked.
int RunWatch(const CommandLine& line, const PrintDestination& destination, TerminationSignals& terminations,
             std::shared_ptr<DocumentPasswords> passwords);

// Writes the journal's records as CSV or JSON on standard output; 1 when the journal cannot be read.
int RunReport(const CommandLine& line);
