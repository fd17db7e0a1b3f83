/*
 * Answers help and version on stdout with status 0, rejects unknown options with status 2, and
 * otherwise runs the application until its window or handover is done.
 */
#include "app/command_line.h"
#include "app/tarnwick_app.h"
#include "program_identity.h"
#include "ui/interface_texts.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    switch (RequestedStart(argc, argv)) {
    case StartRequest::ShowHelp:
        std::fputs(kProgramUsage, stdout);
        return 0;
    case StartRequest::ShowVersion:
        std::fputs("tarnwick " TARNWICK_VERSION "\n", stdout);
        return 0;
    case StartRequest::OpenWindow:
        break;
    }
    // Takes argc by reference and strips Qt's own options from argv; parsed earlier, "-style"
    // would be reported as unknown.
    QApplication application(argc, argv);
    QApplication::setApplicationName(Texts::kApplicationName);
    const DocumentArgumentsResult arguments = DocumentArguments(argc, argv);
    if (!arguments.error.isEmpty()) {
        std::fprintf(stderr, "tarnwick: %s\n%s", arguments.error.toLocal8Bit().constData(), kProgramUsage);
        return 2;
    }
    CTarnwickApp app;
    app.InitInstance(arguments.documents);
    return 0;
}
