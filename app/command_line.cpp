/*
 * Walks the argument vector in two passes that share no state. The first picks help, version or
 * the window and skips words it does not know, so an unknown option surfaces only in the second.
 * That pass turns what is left into absolute paths, or stops with an error.
 */
#include "command_line.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

const char* const kProgramUsage =
    "usage: tarnwick [FILE|FOLDER]...\n"
    "       tarnwick --help | --version\n"
    "\n"
    "Opens the window that prints PDF and XPS documents in one batch. Each FILE goes into the list, and\n"
    "each FOLDER is scanned for documents whose names end in pdf or xps. When Tarnwick runs already, the\n"
    "documents go to its window.\n"
    "\n"
    "  -h, --help   show this help and end\n"
    "  --version    show the version and end\n"
    "  --           what follows is a file or folder, even when it starts with -\n"
    "\n"
    "Qt's own options (such as -platform NAME, -display DISPLAY, -style NAME) are taken by Qt.\n";

namespace {

bool isOption(const QByteArray& argument) {
    // A lone "-" is a path: in /home it becomes "/home/-".
    return argument.startsWith('-') && argument != "-";
}

} // namespace

StartRequest RequestedStart(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Past "--", even "--help" is a file name. Before it, the first match wins.
        if (argument == "--")
            break;
        if (argument == "-h" || argument == "--help")
            return StartRequest::ShowHelp;
        if (argument == "--version")
            return StartRequest::ShowVersion;
    }
    return StartRequest::OpenWindow;
}

DocumentArgumentsResult DocumentArguments(int argc, const char* const* argv) {
    DocumentArgumentsResult result;
    QByteArray folder;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        QByteArray path(argv[i]);
        // Only the first "--" is dropped; a second one is taken as a file of that name.
        if (!optionsEnded && path == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && isOption(path)) {
            result.error = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(path));
            // Paths gathered so far stay in the result, so callers check error first.
            return result;
        }
        if (path.isEmpty())
            continue;
        if (!path.startsWith('/')) {
            // Asked for at the first relative name, then reused. After a failure the next relative
            // name asks again, while absolute paths still pass.
            if (folder.isEmpty()) {
                // With a null buffer getcwd allocates the result with malloc, hence free as the
                // deleter.
                const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
                // Without a working folder a relative name means nothing to another process.
                if (!cwd)
                    continue;
                folder = QByteArray(cwd.get());
            }
            // "/" already ends in a slash: "a.pdf" gives "/a.pdf" there, and "/home/a.pdf" in
            // /home.
            path = folder + (folder.endsWith('/') ? "" : "/") + path;
        }
        result.documents << path;
    }
    return result;
}
