#include "frame/position_frame.h"

#include <algorithm>
#include <cstddef>

#include "frame/fixed_point.h"
#include "frame/frame_format.h"

namespace {

constexpr std::size_t kLatitudeWidth = 9;
constexpr std::size_t kLongitudeWidth = 10;

std::string CoordinateText(double value, std::size_t width)
{
    std::string text = FormatFiveDecimals(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    TrimBlanks(text);
    return text;
}

// Label and tag: their blanks become "_", and nothing at all becomes "_".
void MakeNameField(std::string& text)
{
    TrimBlanks(text);
    ReplaceChar(text, ' ', '_');
    if (text.empty())
        text = "_";
}

bool IsCategory(const std::string& text)
{
    return std::find(kCategories.begin(), kCategories.end(), text) != kCategories.end();
}

}  // namespace

std::optional<std::string> BuildPositionFrame(double latitude, double longitude, std::string label,
                                              std::string category, std::string tag)
{
    const std::string latitudeText = CoordinateText(latitude, kLatitudeWidth);
    const std::string longitudeText = CoordinateText(longitude, kLongitudeWidth);

    MakeNameField(label);
    if (label.size() > kLabelMaxLength)
        return std::nullopt;

    TrimBlanks(category);
    if (category.empty())
        category = "_";
    if (!IsCategory(category))
        return std::nullopt;

    MakeNameField(tag);
    if (tag.size() > kTagMaxLength)
        return std::nullopt;

    const std::string body =
        "0 " + latitudeText + " " + longitudeText + " " + label + " " + category + " " + tag;
    return body + " " + FrameChecksum(body);
}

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

void ReplaceChar(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

std::string HexDigits(std::uint32_t n)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[n % 16]);
        n /= 16;
    } while (n != 0);
    return text;
}

std::string FrameChecksum(const std::string& body)
{
    std::uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<std::uint8_t>(c);
    std::string text = HexDigits(sum);
    if (sum <= 15)
        text.insert(0, "0");
    return text;
}
