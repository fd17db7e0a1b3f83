#pragma once
// How many cores this process may run on: those of its CPU affinity mask (so `taskset` and cgroup cpusets
// count), not every core the machine has.

// At least 1.
int UsableCores();
