#pragma once
// Ends a connection whose exchange has passed its deadline or was asked to stop, whatever the server
// sends. libcups asks about both only when a connection has been quiet for a while, so a server that
// trickles a byte now and then would hold an exchange forever. One thread watches every connection of the
// process, looking about every 50 ms; it shuts a connection's socket down, so that the read or write
// waiting on it ends at once and the exchange fails.

#include <functional>
#include <memory>

class ConnectionWatch {
public:
    // How often each watched connection is looked at.
    static constexpr int kLookMs = 50;

    // Watches a connection until this is destroyed: once `shouldEnd` (asked on the watch thread, so it must
    // be safe there) says true, the socket `fd` names at each look is shut down, and again at every look
    // after, as the library may connect again on a socket of its own. Destroy the watch before closing the
    // socket; destruction waits for a look in progress.
    ConnectionWatch(std::function<int()> fd, std::function<bool()> shouldEnd);
    ~ConnectionWatch();
    // Starts the watch thread, once, from the calling thread: it takes the caller's priority, so a caller
    // that lowers its own threads' priority starts it first (a thread made later takes the lowered one).
    static void Start();

    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    struct Entry; // what the watch thread keeps of one connection

private:
    std::shared_ptr<Entry> m_entry;
};
