/*
 * Sends each failure line to one process-wide writer or, while none is set, to standard error as
 * UTF-8.
 */
#include "engine/common/render_outcome.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<FailureLogWriter> g_failureLog{nullptr};
} // namespace

void SetFailureLogWriter(FailureLogWriter writer) {
    g_failureLog = writer;
}

void ReportRenderFailure(const QString& line) {
    // Loaded once, so the pointer tested is the one called even if another thread changes it.
    if (const FailureLogWriter writer = g_failureLog.load()) {
        writer(line);
        return;
    }
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}
