#pragma once
// Whole messages over a SOCK_SEQPACKET socket between us and a child process, optionally carrying one file
// descriptor. Every receive has a deadline; sends never raise SIGPIPE.

#include "unique_fd.h"

#include <QByteArray>
#include <chrono>

// Largest message either side sends.
inline constexpr int kMaxPacketBytes = 64 * 1024;

// Sends data as one message, with passFd attached when it is not -1. False when the peer is gone.
bool SendPacket(int socket, const QByteArray& data, int passFd = -1);

enum class PacketWait { Received, TimedOut, Closed };

// Waits at most `wait` for one message. A descriptor that came with it lands in *passed when passed is not
// null (and is closed otherwise). Closed: the peer is gone or the socket failed.
PacketWait ReceivePacket(int socket, QByteArray& data, std::chrono::milliseconds wait,
                         UniqueFd* passed = nullptr);
