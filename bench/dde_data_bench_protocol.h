#pragma once
// What the two processes of dde_data_bench agree on.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench::data {

inline constexpr char kDdeService[] = "BenchData";
inline constexpr char kDdeTopic[] = "Bench";
inline constexpr char kTickItem[] = "tick";  // a poke of "post" posts it
inline constexpr char kFanItem[] = "fan";    // a poke of "fan" posts it
inline constexpr char kPlainService[] = "org.velmo.BenchData";
inline constexpr char kPlainPath[] = "/org/velmo/BenchData";
inline constexpr char kPlainInterface[] = "org.velmo.BenchData";
// A position frame's length, its NUL included: what a request answers, a poke sends and an
// advise carries. An advise's first 8 bytes are the monotonic time of its post, in ns.
inline constexpr std::size_t kDataBytes = 40;
inline constexpr char kFrame[kDataBytes] = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

inline void Stamp(char* data, std::uint64_t ns)
{
    std::memcpy(data, kFrame, kDataBytes);
    std::memcpy(data, &ns, sizeof ns);
}

inline std::uint64_t StampOf(const void* data)
{
    std::uint64_t ns = 0;
    std::memcpy(&ns, data, sizeof ns);
    return ns;
}

}  // namespace bench::data
