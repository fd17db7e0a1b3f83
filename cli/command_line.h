#pragma once
// The arguments of tarnwick-print:
//   tarnwick-print [-P printer] [-n copies] [--landscape] [--quality standard|fine]
//                  [--sides one-sided|two-sided-long-edge|two-sided-short-edge] [--color color|monochrome]
//                  [--pages RANGES] [--reverse] [--media NAME|by-page-size] [--tray NAME] [--batch FILE]
//                  [--page-timeout SECONDS] [--wait-timeout SECONDS | --no-wait] [--json] FILE...
//   tarnwick-print --list-printers
//   tarnwick-print --help | --version
//   tarnwick-print --watch DIR [options as above] [--settle SECONDS] [--reprint-same-content]
//   tarnwick-print --report [--since TIME] [--format csv|json]

#include "engine/batch/batch.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

struct CommandLine {
    bool listPrinters = false;
    bool help = false;
    bool version = false;
    bool printerGiven = false;
    QString printer;
    bool landscape = false;
    PrintTicket ticket;                            // the options' ticket; QueueDefault where not given
    QList<std::optional<PrintTicket>> ownTickets;  // by file: a batch file's line's own ticket
    bool json = false;                             // one JSON object per document instead of a text line
    std::chrono::milliseconds pageTimeout{60'000}; // the longest one page may take to render
    bool wait = true; // follow the jobs until the print system says they have ended
    // The longest the jobs are waited for once the last document has been handed over.
    std::chrono::milliseconds waitTimeout{600'000};
    QStringList files;         // absolute paths; bytes that are not UTF-8 kept (see platform/file_names.h)
    QByteArrayList givenFiles; // the same files as given on the command line (or in the batch file)
    QString watchFolder;       // --watch: the folder to print from until stopped
    std::chrono::milliseconds settle{1000}; // --settle: how long an arrived file must keep still
    bool reprintSameContent = false;
    // Passwords for encrypted documents, one a line, from a file or an open descriptor; never from an
    // argument or the environment, where other users and logs would see them.
    QString passwordFile;
    int passwordFd = -1;
    bool report = false;     // --report: the journal's records
    QDateTime since;         // --since: records that arrived at or after it; invalid for all
    bool reportJson = false; // --format json
    QString error;           // a usage error; empty when the arguments are fine
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The options a watched folder's settings file may hold (one "option value" a line, # for comments), put
// before the command line's own so that those win. Why not when the file holds something else.
QString WatchSettingsArguments(const QString& folder, QByteArrayList* arguments);
inline const char* const kWatchSettingsFile = "tarnwick-watch.conf";

extern const char* const kUsage; // the synopsis, after a usage error
extern const char* const kHelp;  // what --help writes after the synopsis: every option, and more
