/*
 * Turns the program's arguments into a CommandLine, and a watched folder's settings file into
 * arguments of the same form. Parsing goes left to right and stops at the first error, which is
 * kept as the message to show. Ticket options all write into one shared ticket; the batch file is
 * read only after the last argument, because its entries start from that finished ticket. Named
 * files and batch entries end up in three lists that run in parallel: the path to open, the name
 * as given and an optional ticket of its own. Checks on combinations of options come last, when
 * everything given is known.
 */
#include "command_line.h"

#include "cli/batch_file.h"
#include "cli/ticket_fields.h"
#include "engine/batch/batch.h"
#include "platform/file_names.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

// Plain text, not derived from the parser: an option added or renamed in ParseCommandLine has to
// be changed here and in kHelp by hand.
const char* const kUsage =
    "usage: tarnwick-print [-P printer] [-n copies] [--landscape] [--quality standard|fine]\n"
    "                      [--sides one-sided|two-sided-long-edge|two-sided-short-edge]\n"
    "                      [--color color|monochrome] [--pages RANGES] [--reverse]\n"
    "                      [--media NAME|by-page-size] [--tray NAME] [--batch FILE]\n"
    "                      [--number-up 1|2|4|6|9|16] [--booklet]\n"
    "                      [--page-timeout SECONDS]\n"
    "                      [--wait-timeout SECONDS | --no-wait] [--json] FILE...\n"
    "       tarnwick-print --list-printers\n"
    "       tarnwick-print ... [--password-file FILE | --password-fd N] ...\n"
    "       tarnwick-print --watch DIR [options] [--settle SECONDS] [--reprint-same-content]\n"
    "       tarnwick-print --report [--since TIME] [--format csv|json]\n"
    "       tarnwick-print --help | --version\n";

// Begins with an empty line, so it can be written straight after kUsage, which ends in a newline.
// The ranges and defaults quoted here are copies of values enforced elsewhere and must be kept in
// step with them.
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
    "  --number-up N          N pages on each side of paper: 1, 2, 4, 6, 9 or 16 (default 1)\n"
    "  --booklet              a booklet: pages two to a side, in the order that reads right once the\n"
    "                         printed stack is folded; needs a printer that prints both sides\n"
    "  --page-timeout SECONDS the longest one page may take to render (default 60)\n"
    "  --wait-timeout SECONDS the longest the jobs are followed after the last document is handed\n"
    "                         over (default 600)\n"
    "  --no-wait              do not follow the jobs: accepted documents read 已送出\n"
    "  --json                 one JSON object per document on standard output\n"
    "  --list-printers        list the destinations the window offers, and end\n"
    "  --watch DIR            print every PDF or XPS that arrives in DIR until stopped, filing each\n"
    "                         in DIR/已打印, DIR/失败 or DIR/未确认 (settings also from\n"
    "                         DIR/tarnwick-watch.conf)\n"
    "  --settle SECONDS       how long an arrived file must keep still before it prints (default 1)\n"
    "  --reprint-same-content print a file whose content printed before again\n"
    "  --password-file FILE   passwords for encrypted documents, one a line, each tried in turn\n"
    "  --password-fd N        the same, read from open descriptor N\n"
    "  --report               the journal's records as CSV (--format json: JSON), and end\n"
    "  --since TIME           only records that arrived at or after TIME (2027-01-02T08:00)\n"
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
    // An absolute argument is not cleaned, so any ".." in it stays; only the relative ones joined
    // below go through cleanPath.
    if (argument.startsWith('/'))
        return PathFromNative(argument);
    QByteArray here(4096, '\0');
    // getcwd reports ERANGE when the buffer is too short for the folder's name, so the buffer
    // doubles, 4096 to 8192 and on, until the name fits.
    while (::getcwd(here.data(), size_t(here.size())) == nullptr && errno == ERANGE)
        here.resize(here.size() * 2);
    // Cuts the buffer down to the name itself; otherwise its zero bytes would sit between the
    // folder and the argument.
    here.truncate(qsizetype(qstrlen(here.constData())));
    return QDir::cleanPath(PathFromNative(here + '/' + argument));
}

} // namespace

// The loop condition tests the error, so a branch that sets one needs only to reach the end of its
// turn or continue. Asking for help or the version does not end parsing: a bad option after either
// is still an error.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool optionsEnded = false;
    QByteArray batchFile;
    for (int i = 1; i < argc && line.error.isEmpty(); ++i) {
        const QByteArray argument(argv[i]);
        // A lone "-" counts as a file name, and after "--" so does everything else, including
        // arguments that look like options.
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            line.files << absoluteFile(argument);
            // Each file goes into both lists, so that one index finds the resolved path and the
            // name the user typed.
            line.givenFiles << argument;
            continue;
        }
        // The value of -P and -n comes attached (-n3) or as the next argument (-n 3).
        const auto value = [&](QByteArray* out) {
            // "-n3" yields "3" from the argument itself; a bare "-n" takes the next argument and
            // moves i past it, so that the loop does not read the value again as a file.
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
        } else if (argument == "--watch" || argument == "--since" || argument == "--format" ||
                   argument == "--settle" || argument == "--password-file" || argument == "--password-fd") {
            // The next argument is taken as the value whatever it looks like, even with a leading
            // dash; only the end of the list counts as a missing value.
            if (i + 1 >= argc) {
                line.error = QStringLiteral("%1 needs a value").arg(QString::fromUtf8(argument));
                continue;
            }
            text = argv[++i];
            if (argument == "--watch") {
                line.watchFolder = absoluteFile(text);
            } else if (argument == "--password-file") {
                line.passwordFile = absoluteFile(text);
            } else if (argument == "--password-fd") {
                // toInt gives 0 for text that is not a number, and 0 is also a real descriptor, so
                // the flag has to tell the two apart.
                bool ok = false;
                line.passwordFd = text.toInt(&ok);
                if (!ok || line.passwordFd < 0)
                    line.error = QStringLiteral("--password-fd takes a descriptor number, not \"%1\"")
                                     .arg(QString::fromUtf8(text));
            } else if (argument == "--format") {
                line.reportJson = text == "json";
                if (text != "json" && text != "csv")
                    line.error =
                        QStringLiteral("--format takes csv or json, not \"%1\"").arg(QString::fromUtf8(text));
            } else if (argument == "--settle") {
                bool ok = false;
                // The range test below is written as a negation so that "nan", which converts
                // without an error, is refused too: every comparison with it is false. Adding 0.5
                // before the cut to whole milliseconds rounds to the nearest, so 0.2506 seconds
                // becomes 251 ms.
                const double seconds = text.toDouble(&ok);
                if (!ok || !(seconds >= 0 && seconds <= 3600))
                    line.error =
                        QStringLiteral("--settle must be a number of seconds from 0 to 3600, not \"%1\"")
                            .arg(QString::fromUtf8(text));
                else
                    line.settle = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
            } else {
                // ISO 8601, local time unless a zone is given; a date alone is its midnight.
                line.since = QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
                if (!line.since.isValid())
                    line.error = QStringLiteral("--since takes a time such as 2027-01-02T08:00, not \"%1\"")
                                     .arg(QString::fromUtf8(text));
            }
        } else if (argument == "--report") {
            line.report = true;
        } else if (argument == "--reprint-same-content") {
            line.reprintSameContent = true;
        } else if (argument == "--landscape") {
            // Stored beside the ticket, not in it, so the tickets copied for batch entries do not
            // carry it.
            line.landscape = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument == "--no-wait") {
            line.wait = false;
        } else if (argument == "--page-timeout" || argument == "--wait-timeout") {
            // Two options share this branch; the flag picks both the word in the message and the
            // field that is set. The lower limit keeps the result from rounding to nothing: 0.001
            // seconds gives 1.5 before the cut, thus 1 ms.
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
        } else if (argument == "--booklet") {
            line.ticket.imposing.booklet = true;
        } else if (argument == "--quality" || argument == "--sides" || argument == "--color" ||
                   argument == "--pages" || argument == "--media" || argument == "--tray" ||
                   argument == "--number-up" || argument == "--batch") {
            if (i + 1 >= argc) {
                line.error = QStringLiteral("%1 needs a value").arg(QString::fromUtf8(argument));
                continue;
            }
            text = argv[++i];
            if (argument == "--batch") {
                // Only remembered here. Reading it at once would miss ticket options that come
                // later on the line. A second --batch replaces the first.
                batchFile = text;
                continue;
            }
            // Without its dashes the option is the field name, "--sides" giving "sides", so
            // SetTicketField applies the same rules to options and to batch columns. It returns an
            // empty text on success. The dashes put back before a message make sense only while
            // that message starts with the field name.
            const QString why = SetTicketField(line.ticket, argument.mid(2), QString::fromUtf8(text));
            if (!why.isEmpty())
                line.error = QStringLiteral("--") + why;
        } else if (argument == "-h" || argument == "--help") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument.startsWith("-P")) {
            // An empty name is a real choice, the print system's default printer, so a separate
            // flag records that -P was given at all.
            if (value(&text)) {
                line.printer = QString::fromUtf8(text);
                line.printerGiven = true;
            }
        } else if (argument.startsWith("-n")) {
            if (value(&text)) {
                // Can be assigned without a test: the error is empty whenever a turn of the loop
                // begins, and stays so if the value is accepted.
                line.error = SetTicketField(line.ticket, "copies", QString::fromUtf8(text));
            }
        } else {
            // Long options are compared whole, so a form such as "--sides=one-sided" lands here as
            // well.
            line.error = QStringLiteral("unknown option %1").arg(QString::fromUtf8(argument));
        }
    }
    // Gives each file named so far an empty slot, meaning that it has no ticket of its own. Batch
    // entries then append filled ones: two named files and a batch of three make five slots, the
    // first two empty.
    line.ownTickets = QList<std::optional<PrintTicket>>(line.files.size());
    // A batch file's documents come after those named, each with its own ticket over the options'.
    if (line.error.isEmpty() && !batchFile.isEmpty()) {
        // By now the ticket holds every option, wherever it stood relative to --batch, and each
        // entry begins as a copy of it.
        const BatchFile read = ReadBatchFile(batchFile, line.ticket);
        line.error = read.error;
        // Entries read before an error are added too; the lists stay equal in length, and the
        // error already set skips the checks below.
        for (const BatchFileEntry& entry : read.entries) {
            line.files << entry.path;
            line.givenFiles << entry.givenPath;
            line.ownTickets << entry.ticket;
        }
    }
    const bool watching = !line.watchFolder.isEmpty();
    // Batch documents are in the list by now, so --batch is refused with --watch and --report just
    // as named files are. Testing for an earlier error first keeps the original message from being
    // replaced.
    if (line.error.isEmpty() && (watching || line.report) && !line.files.isEmpty())
        line.error = QStringLiteral("--watch and --report take no files");
    if (line.error.isEmpty() && watching && line.report)
        line.error = QStringLiteral("--watch and --report cannot be combined");
    // An empty list is an error only for a plain print run; the other modes excluded here have
    // work to do without files.
    if (line.error.isEmpty() && !line.help && !line.version && !line.listPrinters && !watching &&
        !line.report && line.files.isEmpty())
        line.error = QStringLiteral("no files to print");
    return line;
}

// Returns an empty text on success and a message otherwise. Arguments are appended to the caller's
// list as lines are read, so after a failure it may already hold those from earlier lines. Nothing
// is interpreted here beyond the option's name.
QString WatchSettingsArguments(const QString& folder, QByteArrayList* arguments) {
    QFile file(folder + u'/' + QLatin1String(kWatchSettingsFile));
    // The settings file is optional: without one there is nothing to add and no error.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(file.fileName());
    // What prints belongs in the file; what the service is (its folder, its journal) does not.
    static const QByteArrayList allowed = {"-P",
                                           "-n",
                                           "--landscape",
                                           "--quality",
                                           "--sides",
                                           "--color",
                                           "--number-up",
                                           "--booklet",
                                           "--page-timeout",
                                           "--settle",
                                           "--reprint-same-content",
                                           "--password-file"};
    // Blank lines and comments are counted too, so a message points to the right place in the
    // file.
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Only the first space separates, so a value keeps its own spaces without quotes: "-P
        // Front Office" gives "-P" and "Front Office". Quotes would be passed on as part of the
        // value.
        const qsizetype space = line.indexOf(' ');
        const QByteArray option = space < 0 ? line : line.left(space);
        // The name must match exactly, so the attached form "-n3" is refused here although the
        // command line takes it; the file needs "-n 3".
        if (!allowed.contains(option))
            return QStringLiteral("%1 line %2: %3 is not a printing option")
                .arg(file.fileName())
                .arg(number)
                .arg(QString::fromUtf8(option));
        *arguments << option;
        // Whether the option wants a value is not checked: "--booklet" adds one argument and "-n
        // 2" adds two, simply by the presence of a space.
        if (space >= 0)
            *arguments << line.mid(space + 1).trimmed();
    }
    return {};
}
