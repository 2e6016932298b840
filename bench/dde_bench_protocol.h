#pragma once
// What the two processes of dde_bench agree on.

#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace bench {

inline constexpr char kDdeService[] = "BenchDde";
inline constexpr char kDdeTopic[] = "Bench";
inline constexpr char kEndCommand[] = "end";
inline constexpr char kPlainService[] = "org.velmo.Bench";
inline constexpr char kPlainPath[] = "/org/velmo/Bench";
inline constexpr char kPlainInterface[] = "org.velmo.Bench";
// One execute: a position frame and its NUL.
inline constexpr char kFrame[] = "0 -34.25000 123.45678 AB_CDE A ACARS 18";
inline constexpr std::size_t kCommandBytes = sizeof kFrame;
static_assert(kCommandBytes == 40);

// CLOCK_MONOTONIC is one clock for every process of the machine.
inline std::uint64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

inline bool ReadFully(int fd, char* buffer, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = read(fd, buffer, size);
        if (got <= 0)
            return false;
        buffer += got;
        size -= std::size_t(got);
    }
    return true;
}

inline bool WriteFully(int fd, const char* buffer, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = write(fd, buffer, size);
        if (sent <= 0)
            return false;
        buffer += sent;
        size -= std::size_t(sent);
    }
    return true;
}

}  // namespace bench
