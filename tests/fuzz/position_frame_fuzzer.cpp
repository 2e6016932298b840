// BuildPositionFrame on any coordinates and texts. A frame with coordinates in fixed-point range
// passes CheckPositionFrame with the same fields and nearly the same numbers; one with NaN, an
// infinity or a magnitude of 2^120 and more is refused by it.

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "frame/frame_check.h"
#include "frame/name_fields.h"
#include "frame/position_frame.h"

namespace {

constexpr double kFixedPointBound = 0x1p120;
// Half a unit of the fifth decimal for the rounding, with room for the first stage's rounding far
// below it, plus a few units in the last place for reading the text back.
constexpr double kRoundingError = 0.5e-5 + 1e-12;
constexpr double kReadBackError = 4 * 0x1p-52;

void Fail(const char* what)
{
    std::fprintf(stderr, "position_frame_fuzzer: %s\n", what);
    std::abort();
}

// Either any bit pattern (NaNs, infinities, subnormals, negative zero) or a decimal of up to ten
// decimals at the scale of the globe, where the rounding's halves lie.
double ConsumeCoordinate(FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
    const auto units = input.ConsumeIntegralInRange<std::int64_t>(-1'000'000'000'000'000,
                                                                  1'000'000'000'000'000);
    return double(units) / std::pow(10.0, input.ConsumeIntegralInRange(0, 10));
}

bool InFixedPointRange(double value)
{
    return std::isfinite(value) && std::fabs(value) < kFixedPointBound;
}

bool CloseEnough(double read, double written)
{
    return std::signbit(read) == std::signbit(written) &&
           std::fabs(read - written) <= kRoundingError + kReadBackError * std::fabs(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const double latitude = ConsumeCoordinate(input);
    const double longitude = ConsumeCoordinate(input);
    std::string label = input.ConsumeRandomLengthString(64);
    std::string category = input.ConsumeRandomLengthString(8);
    std::string tag = input.ConsumeRandomLengthString(32);

    const std::optional<std::string> frame =
        BuildPositionFrame(latitude, longitude, label, category, tag);
    if (MakeNameFields(label, category, tag) != frame.has_value())
        Fail("a frame built from refused texts, or refused from accepted ones");
    if (!frame)
        return 0;

    const FrameCheck check = CheckPositionFrame(*frame);
    if (!InFixedPointRange(latitude) || !InFixedPointRange(longitude)) {
        if (check.valid)
            Fail("a coordinate outside fixed-point range passes the check");
        return 0;
    }
    if (!check.valid) {
        std::fprintf(stderr, "frame \"%s\": %s\n", frame->c_str(), check.reason.c_str());
        Fail("a built frame is refused by the check");
    }
    if (check.label != label || check.category != category || check.tag != tag)
        Fail("the check reads other texts than were built");
    if (!CloseEnough(check.latitude, latitude) || !CloseEnough(check.longitude, longitude))
        Fail("the check reads other coordinates than were built");
    return 0;
}
