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

// Passes rendered documents in queue order from the rendering threads to the printing one, at most one a
// renderer in flight: one printing while the next ones render (or wait).
class DocumentHandOff {
public:
    DocumentHandOff(int inFlight, const StopRequest* stop) : m_limit(inFlight), m_stop(stop) {}

    // Rendering side: the next document to render once there is room for it; none when the batch ends
    // instead.
    std::optional<int> next(int count) {
        std::unique_lock lock(m_mutex);
        // The stop request has no signal of its own: look at it now and then.
        while (m_inFlight >= m_limit && !m_closed && !StopRequested(m_stop))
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
    const int m_limit;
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
                         const std::function<void()>& meanwhile, int renderers,
                         const std::function<int(int position)>& documentAt) {
    const int inFlight = std::max(1, renderers);
    DocumentHandOff handOff(inFlight, stop);
    // Several renderers: a short document keeps only some cores busy, so the next ones start beside it.
    // Started from the batch's thread, they inherit its priority.
    std::vector<std::thread> threads;
    for (int r = 0; r < std::min(inFlight, count); ++r)
        threads.emplace_back([&] {
            while (const std::optional<int> index = handOff.next(count)) {
                render(*index, *index % inFlight, progress);
                handOff.deliver(*index);
            }
            handOff.rendererDone();
        });
    if (meanwhile)
        meanwhile();
    for (int i = 0; i < count; ++i) {
        if (!handOff.take(i, int(threads.size())))
            break;
        PrintProgressEvent* done = print(i, i % inFlight);
        handOff.printed();
        const bool more = i + 1 < count && !StopRequested(stop);
        progress.finish(done, !more ? -1 : documentAt ? documentAt(i + 1) : i + 1);
        if (!more)
            break;
    }
    handOff.close();
    for (std::thread& thread : threads)
        thread.join();
}
