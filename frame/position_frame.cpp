/*
 * Writes a position frame and computes its checksum. Coordinates and name fields are made ready
 * first, then joined behind the leading "0" with one blank before each. The checksum is taken over
 * that text before its own blank is added, the same range the receiving check uses.
 */
#include "frame/position_frame.h"

#include <cstddef>
#include <cstdint>

#include "frame/fixed_point.h"
#include "frame/name_fields.h"
#include "frame/text_helpers.h"

namespace {

constexpr std::size_t kLatitudeWidth = 9;
constexpr std::size_t kLongitudeWidth = 10;
// The longest frame with latitudes within 90 and longitudes within 180 degrees: a body of 56.
constexpr std::size_t kFrameCapacity = 59;

std::string CoordinateText(double value, std::size_t width)
{
    std::string text = FormatFiveDecimals(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    TrimBlanks(text);
    return text;
}

}  // namespace

std::optional<std::string> BuildPositionFrame(double latitude, double longitude, std::string label,
                                              std::string category, std::string tag)
{
    const std::string latitudeText = CoordinateText(latitude, kLatitudeWidth);
    const std::string longitudeText = CoordinateText(longitude, kLongitudeWidth);

    if (!MakeNameFields(label, category, tag))
        return std::nullopt;

    std::string frame;
    // The body is 1 + 10 + 11 + 21 + 2 + 11 = 56 bytes, blanks included, and the checksum with its
    // blank adds 3. A longer coordinate only makes the string grow.
    frame.reserve(kFrameCapacity);
    frame += '0';
    const std::string* const fields[] = {&latitudeText, &longitudeText, &label, &category, &tag};
    for (const std::string* field : fields) {
        frame += ' ';
        frame += *field;
    }
    const std::string checksum = FrameChecksum(frame);
    frame += ' ';
    frame += checksum;
    return frame;
}

std::string FrameChecksum(const std::string& body)
{
    // For the body "0 A": 0x30 ^ 0x20 ^ 0x41 = 0x51, written "51".
    std::uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<std::uint8_t>(c);
    std::string text = HexDigits(sum);
    // HexDigits drops leading zeros, so 10 comes as "A" and has to become "0A".
    if (sum <= 15)
        text.insert(text.begin(), '0');
    return text;
}
