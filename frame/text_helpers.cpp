#include "frame/text_helpers.h"

#include <algorithm>

void TrimBlanks(std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

std::string_view TrimmedOfBlanksAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string AsciiLowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

void ReplaceChar(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

std::string HexDigits(std::uint32_t n)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // The lowest digit comes first and each next one goes in front: 93 gives "D", then "5D". The
    // test at the end lets 0 produce a digit.
    do {
        text.insert(text.begin(), kDigits[n % 16]);
        n /= 16;
    } while (n != 0);
    return text;
}
