#include "platform/connection_watch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

struct ConnectionWatch::Entry {
    std::function<int()> fd;
    std::function<bool()> shouldEnd;
};

namespace {

// Made once and never destroyed: the watch thread may still look while the process ends.
struct Watched {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<std::shared_ptr<ConnectionWatch::Entry>> entries;
    bool threadStarted = false;
};

Watched& watched() {
    static auto* all = new Watched;
    return *all;
}

void watchLoop() {
    Watched& all = watched();
    std::unique_lock lock(all.mutex);
    for (;;) {
        all.added.wait(lock, [&] { return !all.entries.empty(); });
        // Looked at under the lock: an entry being removed waits for this look to end.
        for (const auto& entry : all.entries) {
            // Again at every look: libcups may have connected again, on a socket of the same number or not.
            if (entry->shouldEnd()) {
                if (const int fd = entry->fd(); fd >= 0)
                    ::shutdown(fd, SHUT_RDWR);
            }
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ConnectionWatch::kLookMs));
        lock.lock();
    }
}

} // namespace

void ConnectionWatch::Start() {
    Watched& all = watched();
    const std::lock_guard lock(all.mutex);
    if (!all.threadStarted) {
        all.threadStarted = true;
        std::thread(watchLoop).detach();
    }
}

ConnectionWatch::ConnectionWatch(std::function<int()> fd, std::function<bool()> shouldEnd)
    : m_entry(std::make_shared<Entry>()) {
    m_entry->fd = std::move(fd);
    m_entry->shouldEnd = std::move(shouldEnd);
    Watched& all = watched();
    const std::lock_guard lock(all.mutex);
    all.entries.push_back(m_entry);
    all.added.notify_all();
    if (!all.threadStarted) {
        all.threadStarted = true;
        std::thread(watchLoop).detach();
    }
}

ConnectionWatch::~ConnectionWatch() {
    Watched& all = watched();
    const std::lock_guard lock(all.mutex);
    std::erase(all.entries, m_entry);
}
