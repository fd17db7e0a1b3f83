#include "document_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int kInFlight = 2;

// Passes rendered documents in queue order from the rendering thread to the printing one, at most two in
// flight: one printing while the next renders (or waits).
class DocumentHandOff {
public:
    explicit DocumentHandOff(const StopRequest* stop) : m_stop(stop) {}

    // Rendering side: waits until one more document may start; false when the batch ends instead.
    bool waitForRoom() {
        std::unique_lock lock(m_mutex);
        // The stop request has no signal of its own: look at it now and then.
        while (m_inFlight >= kInFlight && !m_closed && !StopRequested(m_stop))
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        if (m_closed || StopRequested(m_stop))
            return false;
        ++m_inFlight;
        return true;
    }
    void deliver(int index) {
        const std::lock_guard lock(m_mutex);
        m_ready.push_back(index);
        m_changed.notify_all();
    }
    void endOfDocuments() {
        const std::lock_guard lock(m_mutex);
        m_rendererDone = true;
        m_changed.notify_all();
    }

    // Printing side: the next rendered document, none when rendering ended before it.
    std::optional<int> take() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_rendererDone; });
        if (m_ready.empty())
            return std::nullopt;
        const int index = m_ready.front();
        m_ready.pop_front();
        return index;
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
    std::deque<int> m_ready;
    int m_inFlight = 0;
    bool m_rendererDone = false;
    bool m_closed = false;
};

} // namespace

void RunDocumentPipeline(int count, const RenderStage& render, const PrintStage& print,
                         OrderedProgress& progress, const StopRequest* stop,
                         const std::function<void()>& meanwhile) {
    DocumentHandOff handOff(stop);
    // Started from the batch's thread, it inherits its priority.
    std::thread renderer([&] {
        for (int i = 0; i < count && handOff.waitForRoom(); ++i) {
            render(i, i % kInFlight, progress);
            handOff.deliver(i);
        }
        handOff.endOfDocuments();
    });
    if (meanwhile)
        meanwhile();
    for (int i = 0; i < count; ++i) {
        const std::optional<int> rendered = handOff.take();
        if (!rendered)
            break;
        PrintProgressEvent* done = print(i, i % kInFlight);
        handOff.printed();
        const bool more = i + 1 < count && !StopRequested(stop);
        progress.finish(done, more ? i + 1 : -1);
        if (!more)
            break;
    }
    handOff.close();
    renderer.join();
}
