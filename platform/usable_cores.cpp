/*
 * Counts the cores the scheduler allows the calling thread.
 */
#include "platform/usable_cores.h"

#include <sched.h>
#include <unistd.h>

int UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0)
            return count;
    }
    // Reached when the affinity call fails, or its mask is empty.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}
