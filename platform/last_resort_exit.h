#pragma once
// Ends the process at once when a thread it cannot wait for any longer still runs (a batch stuck in a call
// that will not return in time): the thread holds pointers into objects that an orderly end would destroy
// under it, so no destructor, atexit handler or static destructor runs.

// Exit status of such an end: the program was left, but what was running was cut off, not stopped.
inline constexpr int kLastResortExitStatus = 5;

// Writes `why` as one line to standard error, flushes every C stdio stream, and ends with
// kLastResortExitStatus.
[[noreturn]] void LastResortExit(const char* why);
