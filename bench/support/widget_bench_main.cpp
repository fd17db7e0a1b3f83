/*
 * Sets the platform variable before QApplication reads it; QApplication then removes Qt's own
 * arguments before the benchmark library parses the rest.
 */
#include "widget_bench_main.h"

#include <QApplication>
#include <benchmark/benchmark.h>

int RunWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
