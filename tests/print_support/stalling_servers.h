#pragma once
// Loopback servers that misbehave as a print server, or a proxy before one, may: one that takes connections
// and never reads or answers them (a frozen server), and one that keeps every connection busy with a byte now
// and then without ever finishing its answer.

#include <QByteArray>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A loopback port whose connections complete and are then never read or answered, as a print server that
// was stopped (SIGSTOP) or hangs looks from outside.
class SilentServer {
public:
    SilentServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(m_listener, 16);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_listener); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    int listener() const { return m_listener; }

private:
    int m_listener = -1;
    int m_port = 0;
};

// A loopback server that reads whatever comes and answers one byte every 50 ms, never finishing its answer:
// a server, or a proxy before it, that keeps a connection busy without ever answering. After 10 s it hangs
// up, so that a client it holds fails its test instead of hanging it.
class TricklingServer {
public:
    TricklingServer() {
        m_accepting = std::thread([this] {
            for (;;) {
                const int connection = ::accept(m_silent.listener(), nullptr, nullptr);
                if (connection < 0 || m_ending)
                    return;
                m_connections.emplace_back([this, connection] { trickle(connection); });
            }
        });
    }
    ~TricklingServer() {
        m_ending = true;
        ::shutdown(m_silent.listener(), SHUT_RDWR);
        m_accepting.join();
        for (std::thread& connection : m_connections)
            connection.join();
    }
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;

    QByteArray address() const { return m_silent.address(); }

private:
    void trickle(int connection) {
        const QByteArray answer = "HTTP/1.1 200 OK\r\nX-Trickle: " + QByteArray(170, 'a');
        char drain[65536];
        for (qsizetype sent = 0; !m_ending && sent < answer.size(); ++sent) {
            while (::recv(connection, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
            if (::send(connection, answer.constData() + sent, 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(connection);
    }

    SilentServer m_silent;
    std::atomic<bool> m_ending{false};
    std::thread m_accepting;
    std::vector<std::thread> m_connections;
};
