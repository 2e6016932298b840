#pragma once
// sd-bus gives its timeouts as absolute CLOCK_MONOTONIC times in µs.

#include <time.h>

#include <cstdint>

namespace dde {

inline std::uint64_t MonotonicNowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000u + std::uint64_t(now.tv_nsec) / 1000u;
}

}  // namespace dde
