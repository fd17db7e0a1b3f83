#include "thread_priority.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kBackgroundNice = 10;

} // namespace

int ThisThreadNice() {
    // On Linux, PRIO_PROCESS with a thread id addresses that one thread.
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

bool LowerThisThreadPriority() {
    errno = 0;
    const int current = ThisThreadNice();
    if (errno != 0)
        return false;
    if (current >= kBackgroundNice)
        return true;
    return ::setpriority(PRIO_PROCESS, id_t(::gettid()), kBackgroundNice) == 0;
}
