#include "command_line.h"

#include "cli/batch_file.h"
#include "cli/ticket_fields.h"
#include "engine/batch/batch.h"
#include "platform/file_names.h"

#include <QDir>
#include <unistd.h>

const char* const kUsage =
    "usage: tarnwick-print [-P printer] [-n copies] [--landscape] [--quality standard|fine]\n"
    "                      [--sides one-sided|two-sided-long-edge|two-sided-short-edge]\n"
    "                      [--color color|monochrome] [--pages RANGES] [--reverse]\n"
    "                      [--media NAME|by-page-size] [--tray NAME] [--batch FILE]\n"
    "                      [--page-timeout SECONDS]\n"
    "                      [--wait-timeout SECONDS | --no-wait] [--json] FILE...\n"
    "       tarnwick-print --list-printers\n"
    "       tarnwick-print --help | --version\n";

const char* const kHelp =
    "\n"
    "Prints PDF and XPS documents in one batch through the print system, one job per copy, and writes\n"
    "one line per document.\n"
    "\n"
    "  -P PRINTER             the destination: a print queue, \"\" for the print system's default\n"
    "                         printer, or \"打印到PDF文件\" for PDF files (default: the default\n"
    "                         printer, else the first, else PDF files)\n"
    "  -n COPIES              copies of each document, 1 to 300, one job each (default 1)\n"
    "  --landscape            landscape sheets (default portrait)\n"
    "  --quality standard|fine\n"
    "                         standard sends rendered sheets (default); fine each page's own\n"
    "                         vector content\n"
    "  --sides one-sided|two-sided-long-edge|two-sided-short-edge\n"
    "                         duplex (default: the printer's own)\n"
    "  --color color|monochrome\n"
    "                         colour or black and white (default: the printer's own)\n"
    "  --page-timeout SECONDS the longest one page may take to render (default 60)\n"
    "  --wait-timeout SECONDS the longest the jobs are followed after the last document is handed\n"
    "                         over (default 600)\n"
    "  --no-wait              do not follow the jobs: accepted documents read 已送出\n"
    "  --json                 one JSON object per document on standard output\n"
    "  --list-printers        list the destinations the window offers, and end\n"
    "  -h, --help             show this help, and end\n"
    "  --version              show the version, and end\n"
    "  --                     what follows is a file, even when it starts with -\n"
    "\n"
    "Exit status: 0 every document printed (or, with --no-wait, was handed over); 1 any failed;\n"
    "2 a usage error; 3 jobs still waited when the wait ended; 4 the print system could not confirm\n"
    "a document's jobs; 5 the batch did not stop in time and the program was ended; 128 + N signal N.\n"
    "Environment: TARNWICK_PDF_OUTPUT (the PDF files' folder), CUPS_SERVER, TMPDIR.\n"
    "See tarnwick-print(1).\n";

namespace {

// File names are taken as the bytes given, made absolute against the current directory.
QString absoluteFile(const QByteArray& argument) {
    if (argument.startsWith('/'))
        return PathFromNative(argument);
    QByteArray here(4096, '\0');
    while (::getcwd(here.data(), size_t(here.size())) == nullptr && errno == ERANGE)
        here.resize(here.size() * 2);
    here.truncate(qsizetype(qstrlen(here.constData())));
    return QDir::cleanPath(PathFromNative(here + '/' + argument));
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool optionsEnded = false;
    QByteArray batchFile;
    for (int i = 1; i < argc && line.error.isEmpty(); ++i) {
        const QByteArray argument(argv[i]);
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            line.files << absoluteFile(argument);
            line.givenFiles << argument;
            continue;
        }
        // The value of -P and -n comes attached (-n3) or as the next argument (-n 3).
        const auto value = [&](QByteArray* out) {
            if (argument.size() > 2) {
                *out = argument.mid(2);
                return true;
            }
            if (i + 1 >= argc) {
                line.error = QStringLiteral("%1 needs a value").arg(QString::fromUtf8(argument));
                return false;
            }
            *out = argv[++i];
            return true;
        };
        QByteArray text;
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--list-printers") {
            line.listPrinters = true;
        } else if (argument == "--landscape") {
            line.landscape = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--no-wait") {
            line.wait = false;
        } else if (argument == "--page-timeout" || argument == "--wait-timeout") {
            const bool page = argument == "--page-timeout";
            if (i + 1 >= argc) {
                line.error = QStringLiteral("%1 needs a value").arg(QString::fromUtf8(argument));
            } else {
                text = argv[++i];
                bool ok = false;
                const double seconds = text.toDouble(&ok);
                // At least a millisecond, at most a day: a page or a printer that needs longer is not coming.
                if (!ok || !(seconds >= 0.001 && seconds <= 86400))
                    line.error = QStringLiteral("%1 timeout must be a number of seconds from 0.001 to 86400, "
                                                "not \"%2\"")
                                     .arg(page ? QStringLiteral("page") : QStringLiteral("wait"),
                                          QString::fromUtf8(text));
                else
                    (page ? line.pageTimeout : line.waitTimeout) =
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
            }
        } else if (argument == "--reverse") {
            line.ticket.pages.reverse = true;
        } else if (argument == "--quality" || argument == "--sides" || argument == "--color" ||
                   argument == "--pages" || argument == "--media" || argument == "--tray" ||
                   argument == "--batch") {
            if (i + 1 >= argc) {
                line.error = QStringLiteral("%1 needs a value").arg(QString::fromUtf8(argument));
                continue;
            }
            text = argv[++i];
            if (argument == "--batch") {
                batchFile = text;
                continue;
            }
            const QString why = SetTicketField(line.ticket, argument.mid(2), QString::fromUtf8(text));
            if (!why.isEmpty())
                line.error = QStringLiteral("--") + why;
        } else if (argument == "-h" || argument == "--help") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument.startsWith("-P")) {
            if (value(&text)) {
                line.printer = QString::fromUtf8(text);
                line.printerGiven = true;
            }
        } else if (argument.startsWith("-n")) {
            if (value(&text)) {
                line.error = SetTicketField(line.ticket, "copies", QString::fromUtf8(text));
            }
        } else {
            line.error = QStringLiteral("unknown option %1").arg(QString::fromUtf8(argument));
        }
    }
    line.ownTickets = QList<std::optional<PrintTicket>>(line.files.size());
    // A batch file's documents come after those named, each with its own ticket over the options'.
    if (line.error.isEmpty() && !batchFile.isEmpty()) {
        const BatchFile read = ReadBatchFile(batchFile, line.ticket);
        line.error = read.error;
        for (const BatchFileEntry& entry : read.entries) {
            line.files << entry.path;
            line.givenFiles << entry.givenPath;
            line.ownTickets << entry.ticket;
        }
    }
    if (line.error.isEmpty() && !line.help && !line.version && !line.listPrinters && line.files.isEmpty())
        line.error = QStringLiteral("no files to print");
    return line;
}
