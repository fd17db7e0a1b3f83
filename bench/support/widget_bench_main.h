#pragma once
// The main of a benchmark that needs widgets: a QApplication (offscreen unless a platform is chosen),
// then every registered benchmark.

int RunWidgetBenchmarks(int argc, char** argv);
