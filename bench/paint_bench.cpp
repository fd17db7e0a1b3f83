// What one repaint of the main window's background costs, and one busy-animation step (the timer repaints
// only the busy area), at the window's own size. Both run on the main thread during a batch.
#include "bench/support/widget_bench_main.h"
#include "platform/dialog_units.h"
#include "res/dialog_templates.h"
#include "ui/main_dialog_painting.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QSize WindowClientSize() {
    const DialogUnits units(DialogUnits::dialogFont());
    return {units.toPixelsX(kMainDialogTemplate.cx), units.toPixelsY(kMainDialogTemplate.cy)};
}

void BM_PaintMainDialog(benchmark::State& state) {
    const QSize client = WindowClientSize();
    QImage target(client, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        PaintMainDialog(painter, client);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintMainDialog)->Unit(benchmark::kMicrosecond);

void BM_BusyAnimationStep(benchmark::State& state) {
    const QSize client = WindowClientSize();
    QImage target(client, QImage::Format_ARGB32_Premultiplied);
    int phase = 0;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setClipRect(BusyArea(client));
        PaintMainDialog(painter, client);
        PaintBusyAnimation(painter, client, phase % 3 + 1);
        ++phase;
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BusyAnimationStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
