// CheckPositionFrame on any bytes. A verdict is consistent (a reason exactly when refused), and a
// frame in the builder's own spelling comes back unchanged from BuildPositionFrame on its fields.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "frame/frame_check.h"
#include "frame/position_frame.h"

namespace {

// The builder writes fixed-point only below 2^120 (scientific from there).
constexpr double kFixedPointBound = 0x1p120;
// Every decimal of at most 15 significant digits reads back from its double unchanged.
constexpr std::size_t kExactDigits = 15;

// How the builder spells a coordinate: no leading zero before the integer digits, and a value
// that its rounding gives back digit for digit.
bool InBuilderSpelling(std::string_view text, double value)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    if (text.size() > 1 && text[0] == '0' && text[1] != '.')
        return false;
    std::string digits;
    for (char c : text) {
        if (c != '.')
            digits += c;
    }
    const auto first = digits.find_first_not_of('0');
    const std::size_t significant =
        first == std::string::npos ? 0 : digits.find_last_not_of('0') - first + 1;
    return significant <= kExactDigits && std::fabs(value) < kFixedPointBound;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "frame_check_fuzzer: %s\n", what);
    std::abort();
}

void Verify(std::string_view command)
{
    const FrameCheck check = CheckPositionFrame(command);
    if (check.valid != check.reason.empty())
        Fail(check.valid ? "a valid frame with a reason" : "a refusal without a reason");
    if (!check.valid)
        return;

    // Fields 2 and 3: a valid frame has no blank but its six separators.
    const std::size_t latitudeStart = command.find(' ') + 1;
    const std::size_t longitudeStart = command.find(' ', latitudeStart) + 1;
    const std::size_t longitudeEnd = command.find(' ', longitudeStart);
    const std::string_view latitudeText =
        command.substr(latitudeStart, longitudeStart - 1 - latitudeStart);
    const std::string_view longitudeText =
        command.substr(longitudeStart, longitudeEnd - longitudeStart);
    if (!InBuilderSpelling(latitudeText, check.latitude)
        || !InBuilderSpelling(longitudeText, check.longitude))
        return;

    const std::optional<std::string> rebuilt =
        BuildPositionFrame(check.latitude, check.longitude, check.label, check.category, check.tag);
    if (!rebuilt)
        Fail("the fields of a valid frame are refused by the builder");
    if (*rebuilt != command)
        Fail("the fields of a valid frame build another frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view command(reinterpret_cast<const char*>(data), size);
    Verify(command);
    // Mutations seldom keep a checksum right: the same command with the right one reaches the
    // checks behind it.
    if (const auto lastBlank = command.rfind(' '); lastBlank != std::string_view::npos) {
        const std::string body(command.substr(0, lastBlank));
        Verify(body + " " + FrameChecksum(body));
    }
    return 0;
}
