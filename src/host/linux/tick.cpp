// Tick counter and sleep: CLOCK_MONOTONIC milliseconds.
#include "host/host.hpp"

#include <cerrno>
#include <ctime>

uint32_t TickGetCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

void TickSleep(uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Resume after signals so the whole interval passes.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
