#include "engine/worker/document_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kInFlight = 2;

// Passes rendered documents in queue order from the rendering thread to the printing one, at most two in
// flight: one printing while the next renders (or waits).
class DocumentHandOff {
public:
    explicit DocumentHandOff(const StopRequest* stop) : m_stop(stop) {}

    // Rendering side: the next document to render once there is room for it; none when the batch ends
    // instead.
    std::optional<int> next(int count) {
        std::unique_lock lock(m_mutex);
        // The stop request has no signal of its own: look at it now and then.
        while (m_inFlight >= kInFlight && !m_closed && !StopRequested(m_stop))
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        if (m_closed || StopRequested(m_stop) || m_started >= count)
            return std::nullopt;
        ++m_inFlight;
        return m_started++;
    }
    void deliver(int index) {
        const std::lock_guard lock(m_mutex);
        m_ready.insert(index);
        m_changed.notify_all();
    }
    void rendererDone() {
        const std::lock_guard lock(m_mutex);
        ++m_renderersDone;
        m_changed.notify_all();
    }

    // Printing side: waits for document `index`; false when rendering ended before it.
    bool take(int index, int renderers) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ready.count(index) || m_renderersDone == renderers; });
        return m_ready.erase(index) > 0;
    }
    // Its place is free again.
    void printed() {
        const std::lock_guard lock(m_mutex);
        --m_inFlight;
        m_changed.notify_all();
    }
    // No more documents are wanted.
    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    const StopRequest* const m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<int> m_ready; // rendered, not yet taken
    int m_started = 0;
    int m_inFlight = 0;
    int m_renderersDone = 0;
    bool m_closed = false;
};

} // namespace

void RunDocumentPipeline(int count, const RenderStage& render, const PrintStage& print,
                         OrderedProgress& progress, const StopRequest* stop,
                         const std::function<void()>& meanwhile) {
    DocumentHandOff handOff(stop);
    // Two renderers: a one-page document keeps only one thread busy, so the next one starts beside it.
    // Started from the batch's thread, they inherit its priority.
    std::vector<std::thread> renderers;
    for (int r = 0; r < std::min(kInFlight, count); ++r)
        renderers.emplace_back([&] {
            while (const std::optional<int> index = handOff.next(count)) {
                render(*index, *index % kInFlight, progress);
                handOff.deliver(*index);
            }
            handOff.rendererDone();
        });
    if (meanwhile)
        meanwhile();
    for (int i = 0; i < count; ++i) {
        if (!handOff.take(i, int(renderers.size())))
            break;
        PrintProgressEvent* done = print(i, i % kInFlight);
        handOff.printed();
        const bool more = i + 1 < count && !StopRequested(stop);
        progress.finish(done, more ? i + 1 : -1);
        if (!more)
            break;
    }
    handOff.close();
    for (std::thread& renderer : renderers)
        renderer.join();
}
