/*
 * Starts Qt, then runs the whole program inside InitInstance.
 */
#include "app/command_line.h"
#include "app/tarnwick_app.h"
#include "ui/interface_texts.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Must precede DocumentArguments: it strips Qt's options from argv.
    QApplication application(argc, argv);
    QApplication::setApplicationName(Texts::kApplicationName);
    CTarnwickApp app;
    app.InitInstance(DocumentArguments(argc, argv));
    return 0;
}
