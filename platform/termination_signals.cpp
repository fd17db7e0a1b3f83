/*
 * Carries process signals into the Qt event loop through a pipe: onSignal writes the signal number
 * as one byte, the notifier wakes the loop, and drain emits received for each byte it reads. The
 * pipe and the saved handlers are globals, so one object at a time holds them; a second one made
 * meanwhile stays invalid and leaves them untouched.
 */
#include "termination_signals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

// One pipe for the process: signal handlers are process-wide.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kHandled)];
struct sigaction g_previousPipe;
std::atomic<int> g_firstReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

void onSignal(int signalNumber) {
    // The write may change errno under the code that was interrupted.
    const int savedErrno = errno;
    int none = 0;
    // Succeeds only while the value is 0: SIGINT followed by SIGTERM leaves 2.
    g_firstReceived.compare_exchange_strong(none, signalNumber);
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kHandled); ++i)
        ::sigaction(kHandled[i], &action, &g_previous[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &g_previousPipe);
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    // Handlers go back before the pipe closes, so onSignal never writes to a closed descriptor.
    for (size_t i = 0; i < std::size(kHandled); ++i)
        ::sigaction(kHandled[i], &g_previous[i], nullptr);
    ::sigaction(SIGPIPE, &g_previousPipe, nullptr);
    // Deleted before its descriptor is closed, not left to the QObject parent.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int TerminationSignals::firstReceived() {
    return g_firstReceived.load();
}

void TerminationSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(g_pipe[0], numbers, sizeof numbers);
        // The read end is non-blocking, so an emptied pipe gives -1 here.
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            emit received(numbers[i]);
    }
}
