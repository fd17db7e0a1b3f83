// single_instance_helper NAME MODE
//   window    become the one instance, show a window, report each activation on stdout
//   minimised as window, but the window starts minimised; each activation also says whether it still is
//   nowindow  become the one instance and never show a window
//   start     start as the program does: "primary" when first, else what the hand-over came to:
//             "activated", "silent" (the first has no window) or "unreachable"
//   release   become the one instance, say "released" once it gave that up, and run on
// An optional third argument bounds the hand-over of "start" in milliseconds (default: a minute).
#include "platform/single_instance.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Named as the program names itself, which differs from the file name: a live lock must still hold.
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    if (argc != 3 && argc != 4)
        return 2;
    const QString mode = QString::fromUtf8(argv[2]);
    SingleInstance instance(QString::fromUtf8(argv[1]));
    if (!instance.tryBecomePrimary()) {
        if (mode != QStringLiteral("start"))
            return 3;
        // Longer than any test waits by default: "silent" then means the first instance answered, not that
        // time ran out.
        const int timeoutMs = argc == 4 ? std::atoi(argv[3]) : 60000;
        switch (instance.activateRunningInstance({}, timeoutMs)) {
        case Handover::Shown:
            say("activated");
            break;
        case Handover::NoWindow:
            say("silent");
            break;
        case Handover::Unreachable:
            say("unreachable");
            break;
        }
        return 0;
    }
    say("primary");
    if (mode == QStringLiteral("start"))
        return 0;
    if (mode == QStringLiteral("release")) {
        instance.release();
        say("released");
        return QApplication::exec();
    }

    QWidget window;
    const bool minimised = mode == QStringLiteral("minimised");
    QObject::connect(&instance, &SingleInstance::activated, [&] {
        say(minimised ? (window.isMinimized() ? "activated minimised" : "activated restored") : "activated");
    });
    if (mode == QStringLiteral("window") || minimised) {
        window.setWindowTitle(QStringLiteral("single instance helper"));
        if (minimised)
            window.showMinimized();
        else
            window.show();
        instance.setWindow(&window);
    }
    return QApplication::exec();
}
