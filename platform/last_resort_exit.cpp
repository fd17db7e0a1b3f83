/*
 * Flushes stdio itself, because _Exit runs none of the usual cleanup.
 */
#include "last_resort_exit.h"

#include <cstdio>
#include <cstdlib>

void LastResortExit(const char* why) {
    std::fprintf(stderr, "Tarnwick: %s\n", why);
    std::fflush(nullptr);
    std::_Exit(kLastResortExitStatus);
}
