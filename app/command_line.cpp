/*
 * Makes non-empty arguments absolute, in order, and looks up the working folder only for a
 * relative name.
 */
#include "command_line.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

QList<QByteArray> DocumentArguments(int argc, char** argv) {
    QList<QByteArray> documents;
    QByteArray folder;
    for (int i = 1; i < argc; ++i) {
        QByteArray path(argv[i]);
        if (path.isEmpty())
            continue;
        if (!path.startsWith('/')) {
            if (folder.isEmpty()) {
                // Given a null buffer, getcwd allocates one with malloc, hence free.
                const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
                // Without a working folder a relative name means nothing to another process.
                if (!cwd)
                    continue;
                folder = QByteArray(cwd.get());
            }
            // From the root folder, a.pdf gives /a.pdf, not //a.pdf.
            path = folder + (folder.endsWith('/') ? "" : "/") + path;
        }
        documents << path;
    }
    return documents;
}
