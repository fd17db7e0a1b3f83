// Every test program runs with a QApplication (offscreen unless told otherwise), so widget, image and
// event tests work alike, with a configuration folder of its own, and with what it asks of the private
// print server (queues or a server of its own, see test_print_server.h).
#include "test_print_server.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // What a window remembers goes to a folder of this run's own, never to the user's configuration.
    const QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    TestPrintServer server;
    if (!GTEST_FLAG_GET(list_tests)) {
        QString error;
        if (!server.setUp(&error)) {
            std::fprintf(stderr, "test print server: %s\n", qPrintable(error));
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
