/*
 * Moves one message per call through sendmsg and recvmsg, with a descriptor riding along as
 * SCM_RIGHTS control data. The receiver first polls until its deadline, then reads into a
 * full-size buffer and cuts it to the length that came. Neither function keeps state between
 * calls, and both retry system calls that a signal interrupts.
 */
#include "packet_socket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

bool SendPacket(int socket, const QByteArray& data, int passFd) {
    iovec part{const_cast<char*>(data.constData()), static_cast<size_t>(data.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserves: on 64-bit Linux 20
        // bytes against 24.
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(data.size()))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

PacketWait ReceivePacket(int socket, QByteArray& data, std::chrono::milliseconds wait, UniqueFd* passed) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pollfd ready{socket, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Recomputed on each pass so that signals cannot stretch the wait: interrupted 200 ms into
        // 500, the next poll gets at most 300. Clamped at 0 because poll takes a negative timeout
        // as endless.
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return PacketWait::Closed;
        if (polled == 0)
            return PacketWait::TimedOut;
        break;
    }
    data.resize(kMaxPacketBytes);
    iovec part{data.data(), static_cast<size_t>(data.size())};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Zeroed so that after a failed recvmsg the loop below finds no SCM_RIGHTS header.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = -1;
    do
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
            // The received descriptor is ours from here on, so it leaks unless someone takes it or
            // it is closed.
            if (passed)
                passed->reset(fd);
            else
                ::close(fd);
        }
    }
    if (received <= 0) // 0: the peer closed its end
        return PacketWait::Closed;
    data.resize(static_cast<qsizetype>(received));
    return PacketWait::Received;
}
