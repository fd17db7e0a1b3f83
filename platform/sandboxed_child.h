#pragma once
// A helper program of ours started as a child that can always be ended: it talks to us over a packet
// socket, keeps no descriptor of ours but that socket and standard error, cannot gain privileges, has a
// limit on its address space and is killed when we die.
//
// Children are forked by one thread that lives as long as the program: the kernel sends the death signal
// when the forking thread ends, not the process, so a child forked by a short-lived render thread would die
// with it. The child calls only system calls between fork and exec, which is safe in a process with
// threads.

#include "unique_fd.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstddef>
#include <sys/types.h>

struct SandboxedChild {
    pid_t pid = -1;
    UniqueFd socket; // ours; the child's end is its descriptor 3
    QString error;   // why it could not be started, in the system's words; empty when it was

    bool valid() const { return pid > 0; }
};

// Starts the thread that forks children, if not yet started. Threads inherit their starter's scheduling, so
// call it from a thread at normal priority before any thread lowers its own.
void PrepareSandboxedChildren();

// Starts program (its path) with the socket as descriptor 3 and `addressSpaceBytes` as RLIMIT_AS. The child
// holds descriptor 3 as its socket, standard input and output on /dev/null and our standard error.
// The child runs at the calling thread's nice value.
SandboxedChild StartSandboxedChild(const QByteArray& program, std::size_t addressSpaceBytes);

// SIGKILL, then reaps the child, waiting at most `bound`. Returns how it ended (as waitpid's status), or -1
// when it was not reaped in time (it is then reaped on a later call from any child's end).
int KillSandboxedChild(pid_t pid, std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

// Reaps a child that ended by itself, waiting at most `bound`; -1 when it did not end in time.
int ReapSandboxedChild(pid_t pid, std::chrono::milliseconds bound);

// How a child ended, from its wait status, in Chinese: "被信号 SIGSEGV 终止", "以状态 3 退出".
QString DescribeChildEnd(int status);
