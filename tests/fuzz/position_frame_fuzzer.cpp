// BuildPositionFrame on any coordinates and texts, held to the frame format as written down for
// receivers, with nothing taken from the builder's own helpers: the refusals, seven fields, the
// code, the name fields, the checksum recomputed from its definition, five decimals and a sign
// that read back within the rounding, and no number form for what fixed-point cannot carry.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/position_frame.h"

namespace {

constexpr double kFixedPointBound = 0x1p120;
// Half a unit of the fifth decimal for the rounding, with room for the first stage's rounding far
// below it, plus a few units in the last place for reading the text back.
constexpr double kRoundingError = 0.5e-5 + 1e-12;
constexpr double kReadBackError = 4 * 0x1p-52;
constexpr std::size_t kDecimals = 5;
constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kLabelMax = 20;
constexpr std::size_t kTagMax = 10;
constexpr std::array<std::string_view, 11> kCategorySet = {"A", "B", "E", "G", "T", "M",
                                                           "S", "C", "H", "L", "_"};
// Within 90 and 180 degrees, with the longest label and tag.
constexpr std::size_t kGlobeBodyMax = 56;

// subject: the frame, or the texts that it was built from.
[[noreturn]] void Fail(const char* what, const std::string& subject)
{
    std::fprintf(stderr, "position_frame_fuzzer: %s\n%s\n", what, subject.c_str());
    std::abort();
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Either any bit pattern (NaNs, infinities, subnormals, negative zero) or a decimal of up to ten
// decimals at the scale of the globe, where the rounding's halves lie.
double ConsumeCoordinate(FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
    const auto units =
        input.ConsumeIntegralInRange<std::int64_t>(-1'000'000'000'000'000, 1'000'000'000'000'000);
    return double(units) / std::pow(10.0, input.ConsumeIntegralInRange(0, 10));
}

// Outer blanks (0x20 only) away; an empty text becomes "_"; inner blanks become "_" unless kept.
std::string NameField(std::string_view text, bool keepInnerBlanks)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return "_";
    std::string field(text.substr(first, text.find_last_not_of(' ') - first + 1));
    if (!keepInnerBlanks)
        std::replace(field.begin(), field.end(), ' ', '_');
    return field;
}

std::vector<std::string_view> SplitAtBlanks(std::string_view frame)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t blank = frame.find(' ', start);
        fields.push_back(frame.substr(start, blank - start));
        if (blank == std::string_view::npos)
            return fields;
        start = blank + 1;
    }
}

std::string Checksum(std::string_view body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char text[3];
    std::snprintf(text, sizeof text, "%02X", sum);
    return text;
}

bool IsDigits(std::string_view text)
{
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-" when negative, the integer digits without a leading zero, ".", five decimals.
bool HasNumberForm(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos)
        return false;
    const std::string_view integer = text.substr(0, point);
    const std::string_view decimals = text.substr(point + 1);
    return IsDigits(integer) && (integer.size() == 1 || integer[0] != '0')
           && decimals.size() == kDecimals && IsDigits(decimals);
}

void CheckCoordinate(std::string_view text, double value, const std::string& shown)
{
    if (!std::isfinite(value) || std::fabs(value) >= kFixedPointBound) {
        if (HasNumberForm(text))
            Fail("a coordinate that fixed-point cannot carry has the number form", shown);
        return;
    }
    if (!HasNumberForm(text))
        Fail("a coordinate is not in fixed-point with five decimals", shown);
    if (text.starts_with('-') != std::signbit(value))
        Fail("a coordinate's \"-\" does not follow its sign", shown);
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (error != std::errc() || end != text.data() + text.size())
        Fail("a coordinate does not read back", shown);
    if (std::fabs(read - value) > kRoundingError + kReadBackError * std::fabs(value))
        Fail("a coordinate reads back farther than its rounding allows", shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const double latitude = ConsumeCoordinate(input);
    const double longitude = ConsumeCoordinate(input);
    const std::string label = input.ConsumeRandomLengthString(64);
    const std::string category = input.ConsumeRandomLengthString(8);
    const std::string tag = input.ConsumeRandomLengthString(32);

    const std::optional<std::string> frame =
        BuildPositionFrame(latitude, longitude, label, category, tag);
    const std::string labelField = NameField(label, false);
    const std::string categoryField = NameField(category, true);
    const std::string tagField = NameField(tag, false);
    const bool acceptable =
        labelField.size() <= kLabelMax && tagField.size() <= kTagMax
        && std::find(kCategorySet.begin(), kCategorySet.end(), categoryField) != kCategorySet.end();
    if (acceptable != frame.has_value())
        Fail(acceptable ? "acceptable texts are refused"
                        : "a frame is built from unacceptable texts",
             "label " + Quoted(label) + ", category " + Quoted(category) + ", tag " + Quoted(tag));
    if (!frame)
        return 0;
    const std::string shown = "frame " + Quoted(*frame);

    const std::vector<std::string_view> fields = SplitAtBlanks(*frame);
    if (fields.size() != kFieldCount
        || std::any_of(fields.begin(), fields.end(), [](std::string_view f) { return f.empty(); }))
        Fail("not seven fields between single blanks", shown);
    if (fields[0] != "0")
        Fail("the code is not \"0\"", shown);
    CheckCoordinate(fields[1], latitude, shown);
    CheckCoordinate(fields[2], longitude, shown);
    if (fields[3] != labelField || fields[4] != categoryField || fields[5] != tagField)
        Fail("the label, category or tag is not the text given, trimmed and with blanks as \"_\"",
             shown);

    const std::string_view body = std::string_view(*frame).substr(0, frame->rfind(' '));
    if (fields[6] != Checksum(body))
        Fail("the checksum is not the exclusive-or of the body's bytes", shown);
    if (std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180 && body.size() > kGlobeBodyMax)
        Fail("a body on the globe is longer than 56 bytes", shown);
    return 0;
}
