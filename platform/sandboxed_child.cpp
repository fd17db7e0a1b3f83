/*
 * Forks helper programs from one dedicated thread, and later ends, reaps and describes them.
 * StartSandboxedChild reads the caller's nice value and queues a request; the Forker thread takes
 * it, forks, and hands the child back through that request, with one mutex guarding the queue and
 * the results. The child sets its own limits and descriptors before exec, so a failure that stops
 * it there shows not as a start error but as exit status 126 or 127. Reaping a returned child is
 * left to the caller.
 */
#include "sandboxed_child.h"

#include "platform/system_message.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kChildSocket = 3;

// In the child between fork and exec: system calls only.
[[noreturn]] void becomeChild(const char* program, int socket, int devNull, pid_t parent, rlim_t limit,
                              int nice) {
    // A parent that died before prctl took effect would send no signal; the changed parent id
    // gives that away.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(126);
    // The asking thread's scheduling, not the forking thread's: a background batch's children yield as
    // its threads do. Raising priority above the forker's is refused without privileges, and then ignored.
    ::setpriority(PRIO_PROCESS, 0, nice);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Soft and hard limit alike, so the child cannot raise it again without privileges.
    const rlimit space{limit, limit};
    ::setrlimit(RLIMIT_AS, &space);
    // Signals blocked or ignored by our threads would stay so across exec.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        ::signal(signal, SIG_DFL);
    if (::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(socket, kChildSocket) < 0)
        ::_exit(126);
    // dup2 clears close-on-exec on the copies; everything else of ours goes.
    ::syscall(SYS_close_range, kChildSocket + 1, ~0u, 0);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    char* const envp[] = {nullptr};
    ::execve(program, argv, envp);
    ::_exit(127);
}

SandboxedChild forkChild(const QByteArray& program, std::size_t addressSpaceBytes, int nice) {
    SandboxedChild child;
    const auto failed = [&](int error) {
        child.error = SystemMessage(error);
        return std::move(child);
    };
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return failed(errno);
    UniqueFd ours(pair[0]), theirs(pair[1]);
    UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.valid())
        return failed(errno);
    // Taken before the fork, since the child compares it with getppid().
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return failed(errno);
    if (pid == 0)
        becomeChild(program.constData(), theirs.get(), devNull.get(), parent, rlim_t(addressSpaceBytes),
                    nice);
    child.pid = pid;
    child.socket = std::move(ours);
    return child;
}

// The one thread that forks children; it is never joined and lives until the program exits.
class Forker {
public:
    static Forker& instance() {
        static Forker* forker = new Forker; // never destroyed: children die with its thread
        return *forker;
    }

    SandboxedChild start(const QByteArray& program, std::size_t addressSpaceBytes, int nice) {
        // Shared by both threads, because a caller that times out leaves while the forker may
        // still be using it.
        auto request = std::make_shared<Request>();
        request->program = program;
        request->bytes = addressSpaceBytes;
        request->nice = nice;
        std::unique_lock lock(m_mutex);
        m_requests.push_back(request);
        // The forker and the waiting callers share this condition variable; notify_one could wake
        // another caller and leave the forker asleep.
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return request->done; })) {
            // Set under the lock that run() holds when it delivers, so a late child is killed
            // there instead of being returned here.
            request->abandoned = true;
            SandboxedChild late;
            late.error = QStringLiteral("启动超时");
            return late;
        }
        return std::move(request->child);
    }

private:
    struct Request {
        QByteArray program;
        std::size_t bytes = 0;
        int nice = 0;
        SandboxedChild child;
        bool done = false;
        bool abandoned = false;
    };

    Forker() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_requests.empty(); });
            const std::shared_ptr<Request> request = m_requests.front();
            m_requests.pop_front();
            // Forking without the lock lets other callers queue requests and a timed-out one
            // return, as wait_for must first retake the mutex.
            lock.unlock();
            SandboxedChild child = forkChild(request->program, request->bytes, request->nice);
            lock.lock();
            if (request->abandoned && child.valid())
                KillSandboxedChild(child.pid, std::chrono::milliseconds(0));
            request->child = std::move(child);
            request->done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Request>> m_requests;
};

} // namespace

void PrepareSandboxedChildren() {
    Forker::instance();
}

SandboxedChild StartSandboxedChild(const QByteArray& program, std::size_t addressSpaceBytes) {
    // On Linux, PRIO_PROCESS with a thread id addresses that one thread.
    errno = 0;
    // -1 is also a legal nice value, so only errno, cleared beforehand, tells a failure.
    int nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    if (errno != 0)
        nice = 0;
    return Forker::instance().start(program, addressSpaceBytes, nice);
}

// Polls with WNOHANG, since waitpid has no timeout. It asks before checking the deadline, so a
// zero bound still makes one attempt; EINTR counts as not ended yet.
int ReapSandboxedChild(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            return status;
        if (reaped < 0 && errno != EINTR)
            return -1; // not ours to reap, or already reaped
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(pause);
        // Doubles from 200 µs to 12.8 ms, then stays at 20 ms: a quick end is noticed soon, a slow
        // one costs few wake-ups.
        pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
}

int KillSandboxedChild(pid_t pid, std::chrono::milliseconds bound) {
    // kill() takes 0 as our own process group and -1 as every process we may signal, so an
    // unstarted child's -1 must stop here.
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGKILL);
    return ReapSandboxedChild(pid, bound);
}

QString DescribeChildEnd(int status) {
    if (status < 0)
        return QStringLiteral("已结束");
    if (WIFSIGNALED(status)) {
        // Null for a signal without a name, which is then shown by number; 9 gives KILL, hence
        // SIGKILL.
        const char* name = sigabbrev_np(WTERMSIG(status));
        return QStringLiteral("被信号 %1 终止")
            .arg(name ? QStringLiteral("SIG") + QLatin1String(name) : QString::number(WTERMSIG(status)));
    }
    return QStringLiteral("以状态 %1 退出").arg(WEXITSTATUS(status));
}
