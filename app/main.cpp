#include "ui/interface_texts.h"
#include "app/tarnwick_app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(Texts::kApplicationName);
    CTarnwickApp app;
    app.InitInstance();
    return 0;
}
