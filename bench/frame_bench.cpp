// BuildPositionFrame against two builders that write the coordinates in one rounding, to show
// what the exact two-stage rounding costs.

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frame/name_fields.h"
#include "frame/position_frame.h"

namespace {

// Times three position frame builders through one function pointer type, on a fixed demonstration
// position and on a table of pseudo-random ones. The two local builders first run MakeNameFields
// on their own copies of the names, then write "0", both coordinates and the three names with
// spaces between, and end with a checksum in hexadecimal. They differ in how they turn numbers
// into text and where they gather it.
struct Position {
    double latitude;
    double longitude;
};

// Built once, on the first call, and shared by all later ones. The fixed seed gives each builder
// the same positions in the same order.
const std::vector<Position>& SpreadOfPositions()
{
    static const std::vector<Position> positions = [] {
        std::mt19937_64 generator(20261222);
        std::uniform_real_distribution<double> latitude(-90, 90);
        std::uniform_real_distribution<double> longitude(-180, 180);
        std::vector<Position> spread(4096);
        // A braced list is evaluated left to right, so the latitude is always drawn before the
        // longitude.
        for (Position& position : spread)
            position = {latitude(generator), longitude(generator)};
        return spread;
    }();
    return positions;
}

// printf formatting, string concatenation, a checksum loop. printf rounds the stored value once,
// and its decimal point follows the locale.
std::optional<std::string> NaiveBuilder(double latitude, double longitude, std::string label,
                                        std::string category, std::string tag)
{
    if (!MakeNameFields(label, category, tag))
        return std::nullopt;
    char latitudeText[64];
    char longitudeText[64];
    std::snprintf(latitudeText, sizeof latitudeText, "%.5f", latitude);
    std::snprintf(longitudeText, sizeof longitudeText, "%.5f", longitude);
    const std::string body = std::string("0 ") + latitudeText + " " + longitudeText + " " + label
                             + " " + category + " " + tag;
    // XOR of bytes never exceeds 255, so two digits and the NUL fill the three chars exactly; a
    // sum of 5 becomes "05".
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", sum);
    return body + " " + checksum;
}

// std::to_chars with five decimals into one char buffer: one correctly rounded step.
std::optional<std::string> FastBuilder(double latitude, double longitude, std::string label,
                                       std::string category, std::string tag)
{
    if (!MakeNameFields(label, category, tag))
        return std::nullopt;
    std::array<char, 1024> frame;
    char* end = frame.data() + frame.size();
    char* out = frame.data();
    *out++ = '0';
    *out++ = ' ';
    out = std::to_chars(out, end, latitude, std::chars_format::fixed, 5).ptr;
    *out++ = ' ';
    out = std::to_chars(out, end, longitude, std::chars_format::fixed, 5).ptr;
    for (const std::string* name : {&label, &category, &tag}) {
        *out++ = ' ';
        out = std::copy(name->begin(), name->end(), out);
    }
    // Taken before the last space is written, so the checksum covers neither that space nor
    // itself.
    std::uint8_t sum = 0;
    for (const char* c = frame.data(); c != out; ++c)
        sum ^= static_cast<std::uint8_t>(*c);
    // High half first: a sum of 93 gives 93 / 16 = 5 and 93 % 16 = 13, hence "5D".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    *out++ = ' ';
    *out++ = kDigits[sum / 16];
    *out++ = kDigits[sum % 16];
    return std::string(frame.data(), out);
}

using Builder = std::optional<std::string> (*)(double, double, std::string, std::string,
                                               std::string);

void DemonstrationValues(benchmark::State& state, Builder build)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(build(-34.25, 123.45678, "AB CD", "A", "ACARS"));
    // An inverted rate is seconds per iteration: 1,000,000 frames in 0.2 s give 2e-7, which the
    // console shows as 200n.
    state.counters["ns/frame"] = benchmark::Counter(
        state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RandomPositions(benchmark::State& state, Builder build)
{
    // Fetched ahead of the loop, so that filling the table is not timed.
    const std::vector<Position>& positions = SpreadOfPositions();
    std::size_t next = 0;
    for (auto _ : state) {
        const Position& position = positions[next];
        // Wraps from 4095 to 0, as the iterations may outnumber the positions.
        next = (next + 1) % positions.size();
        benchmark::DoNotOptimize(
            build(position.latitude, position.longitude, "AB CD", "A", "ACARS"));
    }
    state.counters["ns/frame"] = benchmark::Counter(
        state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Each builder must match Builder's signature, and all are called through that pointer, so the
// call costs them alike.
BENCHMARK_CAPTURE(DemonstrationValues, BuildPositionFrame, BuildPositionFrame);
BENCHMARK_CAPTURE(DemonstrationValues, naive, NaiveBuilder);
BENCHMARK_CAPTURE(DemonstrationValues, fast, FastBuilder);
BENCHMARK_CAPTURE(RandomPositions, BuildPositionFrame, BuildPositionFrame);
BENCHMARK_CAPTURE(RandomPositions, naive, NaiveBuilder);
BENCHMARK_CAPTURE(RandomPositions, fast, FastBuilder);
