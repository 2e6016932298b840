#include "frame/fixed_point.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::size_t kDecimals = 5;
constexpr double kFirstStageShortestFrom = 1024;
constexpr double kScientificFrom = 0x1p120;

std::size_t FirstStageDecimal(double magnitude)
{
    if (magnitude < 16)
        return 17;
    if (magnitude < 128)
        return 16;
    return 15;
}

// Adds one unit in the last place of the digits in [first, last), which hold at most one ".".
// Returns the new first digit: one before first when the carry leaves the first digit.
char* IncrementLastDigit(char* first, char* last)
{
    for (char* digit = last; digit != first;) {
        --digit;
        if (*digit == '.')
            continue;
        if (*digit != '9') {
            ++*digit;
            return first;
        }
        *digit = '0';
    }
    *--first = '1';
    return first;
}

// The second stage, on the digits left by the first.
std::string CutAfterFifthDecimal(std::string_view integer, std::string_view decimals)
{
    // A carry into a new first digit, up to 37 integer digits below 2^120, the point, 5 decimals.
    std::array<char, 48> text;
    char* first = text.data() + 1;
    char* last = std::copy(integer.begin(), integer.end(), first);
    *last++ = '.';
    const std::string_view kept = decimals.substr(0, kDecimals);
    last = std::copy(kept.begin(), kept.end(), last);
    last = std::fill_n(last, kDecimals - kept.size(), '0');
    if (decimals.size() > kDecimals && decimals[kDecimals] >= '5')
        first = IncrementLastDigit(first, last);
    return std::string(first, last);
}

std::uint64_t PowerOfTen(std::size_t exponent)
{
    std::uint64_t power = 1;
    for (; exponent != 0; --exponent)
        power *= 10;
    return power;
}

// Both stages in integers, exactly: magnitude = mantissa x 2^-shift, and the first stage's
// digits are mantissa x 10^decimal / 2^shift rounded to nearest (ties away from zero, which
// cannot change a fifth decimal this far down). Returns the magnitude in units of 10^-5.
std::uint64_t HundredThousandthsBelowShortestBound(double magnitude)
{
    // The product of a 53-bit mantissa and 10^17 < 2^57 needs 110 bits.
    using Wide = unsigned __int128;
    constexpr int kWideBits = 128;

    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;  // 43 or more below 1024
    if (shift >= kWideBits)
        return 0;  // below 2^-75: nothing reaches the 17th decimal
    const std::size_t decimal = FirstStageDecimal(magnitude);
    const Wide scaled = Wide{mantissa} * PowerOfTen(decimal);
    const Wide firstStage = (scaled + (Wide{1} << (shift - 1))) >> shift;
    const auto sixDecimals =
        static_cast<std::uint64_t>(firstStage / PowerOfTen(decimal - kDecimals - 1));
    return sixDecimals / 10 + (sixDecimals % 10 >= 5 ? 1 : 0);
}

std::string FixedBelowShortestBound(double magnitude)
{
    const std::uint64_t units = HundredThousandthsBelowShortestBound(magnitude);
    const std::uint64_t unitsPerOne = PowerOfTen(kDecimals);
    // Up to 1024 and its point and five decimals.
    std::array<char, 16> text;
    char* last = std::to_chars(text.data(), text.data() + text.size(), units / unitsPerOne).ptr;
    *last++ = '.';
    const std::uint64_t decimals = units % unitsPerOne;
    for (std::uint64_t power = unitsPerOne / 10; power != 0; power /= 10)
        *last++ = static_cast<char>('0' + decimals / power % 10);
    return std::string(text.data(), last);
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
    const double magnitude = std::fabs(value);
    std::string text;
    if (std::isinf(magnitude))
        text = "INF";
    else if (magnitude >= kScientificFrom)
        text = Scientific(magnitude);
    else if (magnitude >= kFirstStageShortestFrom)
        text = FixedFromShortestDigits(magnitude);
    else
        text = FixedBelowShortestBound(magnitude);
    if (std::signbit(value))
        text.insert(text.begin(), '-');
    return text;
}
