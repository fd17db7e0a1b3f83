#include "command_line.h"

#include "platform/file_names.h"

#include <QDir>
#include <unistd.h>

const char* const kUsage = "usage: tarnwick-print [-P printer] [-n copies] [--landscape] FILE...\n"
                           "       tarnwick-print --list-printers\n";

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
    for (int i = 1; i < argc && line.error.isEmpty(); ++i) {
        const QByteArray argument(argv[i]);
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            line.files << absoluteFile(argument);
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
        } else if (argument == "-h" || argument == "--help") {
            line.help = true;
        } else if (argument.startsWith("-P")) {
            if (value(&text)) {
                line.printer = QString::fromUtf8(text);
                line.printerGiven = true;
            }
        } else if (argument.startsWith("-n")) {
            if (value(&text)) {
                bool ok = false;
                line.copies = text.toInt(&ok);
                if (!ok || line.copies < 1 || line.copies > 300)
                    line.error = QStringLiteral("copies must be a number from 1 to 300, not \"%1\"")
                                     .arg(QString::fromUtf8(text));
            }
        } else {
            line.error = QStringLiteral("unknown option %1").arg(QString::fromUtf8(argument));
        }
    }
    if (line.error.isEmpty() && !line.help && !line.listPrinters && line.files.isEmpty())
        line.error = QStringLiteral("no files to print");
    return line;
}
