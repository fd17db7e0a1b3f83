#pragma once
// The arguments of tarnwick-print:
//   tarnwick-print [-P printer] [-n copies] [--landscape] FILE...
//   tarnwick-print --list-printers

#include <QString>
#include <QStringList>

struct CommandLine {
    bool listPrinters = false;
    bool help = false;
    bool printerGiven = false;
    QString printer;
    int copies = 1;
    bool landscape = false;
    QStringList files; // absolute paths; bytes that are not UTF-8 kept (see platform/file_names.h)
    QString error;     // a usage error; empty when the arguments are fine
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

extern const char* const kUsage;
