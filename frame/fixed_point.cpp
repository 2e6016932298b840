#include "frame/fixed_point.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

constexpr std::size_t kDecimals = 5;
constexpr double kFirstStageShortestFrom = 1024;
constexpr double kScientificFrom = 0x1p120;

int FirstStageDecimal(double magnitude)
{
    if (magnitude < 16)
        return 17;
    if (magnitude < 128)
        return 16;
    return 15;
}

// Adds one unit in the last place of a text of decimal digits with at most one ".".
void IncrementLastDigit(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '.')
            continue;
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The second stage, on the digits left by the first.
std::string CutAfterFifthDecimal(std::string_view integer, std::string_view decimals)
{
    std::string text(integer);
    text += '.';
    text += decimals.substr(0, kDecimals);
    if (decimals.size() < kDecimals)
        text.append(kDecimals - decimals.size(), '0');
    if (decimals.size() > kDecimals && decimals[kDecimals] >= '5')
        IncrementLastDigit(text);
    return text;
}

std::string FixedBelowShortestBound(double magnitude)
{
    // Four integer digits, the point and 17 decimals at most.
    std::array<char, 32> buffer;
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::fixed, FirstStageDecimal(magnitude))
                          .ptr;
    const std::string_view text(buffer.data(), end - buffer.data());
    const auto point = text.find('.');
    return CutAfterFifthDecimal(text.substr(0, point), text.substr(point + 1));
}

// magnitude = digits[0].digits[1...] x 10^exponent
struct ShortestDigits {
    std::string digits;
    int exponent = 0;
};

// Only for magnitudes of 1 or more, whose exponent has no "-".
ShortestDigits ShortestDigitsOf(double magnitude)
{
    // "d.dddddddddddddddde+308" at most.
    std::array<char, 32> buffer;
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::scientific)
                          .ptr;
    const std::string_view text(buffer.data(), end - buffer.data());
    const auto e = text.find('e');
    ShortestDigits shortest;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            shortest.digits += c;
    }
    std::from_chars(text.data() + e + 2, end, shortest.exponent);  // after "e+"
    return shortest;
}

std::string FixedFromShortestDigits(double magnitude)
{
    ShortestDigits shortest = ShortestDigitsOf(magnitude);
    const std::size_t integerLength = shortest.exponent + 1;
    if (shortest.digits.size() < integerLength)
        shortest.digits.append(integerLength - shortest.digits.size(), '0');
    const std::string_view digits = shortest.digits;
    return CutAfterFifthDecimal(digits.substr(0, integerLength), digits.substr(integerLength));
}

std::string Scientific(double magnitude)
{
    ShortestDigits shortest = ShortestDigitsOf(magnitude);
    const std::string_view digits = shortest.digits;
    std::string mantissa = CutAfterFifthDecimal(digits.substr(0, 1), digits.substr(1));
    if (mantissa.starts_with("10.")) {
        mantissa = "1.00000";
        ++shortest.exponent;
    }
    return mantissa + "E" + std::to_string(shortest.exponent);
}

}  // namespace

std::string FormatFiveDecimals(double value)
{
    if (std::isnan(value))
        return "NAN";
    const std::string sign = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude))
        return sign + "INF";
    if (magnitude >= kScientificFrom)
        return sign + Scientific(magnitude);
    if (magnitude >= kFirstStageShortestFrom)
        return sign + FixedFromShortestDigits(magnitude);
    return sign + FixedBelowShortestBound(magnitude);
}
