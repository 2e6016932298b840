/*
 * Decides whether a received byte string has the exact form of a position frame and, if so, hands
 * back its fields. The blanks and the field count are tested first, then the fields from left to
 * right, with the checksum last; the first failure ends the check and gives the reason. Until then
 * the fields are only views into the caller's bytes, and the accepted ones are copied into the
 * result at the end.
 */
#include "frame/frame_check.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "frame/frame_format.h"
#include "frame/position_frame.h"

namespace {

constexpr std::size_t kCoordinateDecimals = 5;

std::string Quoted(std::string_view text)
{
    // Parentheses matter: with braces this would be a string of two characters, the byte 1 and the
    // quote.
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

bool IsDigit(char c)
{
    // A plain comparison takes any char, also a negative one from a byte of 0x80 and above, and
    // does not depend on the locale.
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsUpperHexDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}

// Every blank ends a field, so the result has one field more than the command has blanks, and at
// least one. The views are valid only as long as the bytes behind command.
std::vector<std::string_view> SplitAtBlanks(std::string_view command)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t blank; (blank = command.find(' ', start)) != std::string_view::npos;
         start = blank + 1)
        fields.push_back(command.substr(start, blank - start));
    fields.push_back(command.substr(start));
    return fields;
}

// An optional "-", at least one integer digit, "." and exactly five decimals.
bool HasCoordinateForm(std::string_view text)
{
    // One sign at most: "--1.00000" fails below, as its second "-" is no digit.
    if (text.starts_with('-'))
        text.remove_prefix(1);
    // The first point counts, so "1.2.34567" leaves "2.34567" as decimals and fails. A point at 0
    // means no integer digit, as in ".50000" or "-.50000".
    const auto point = text.find('.');
    if (point == std::string_view::npos || point == 0)
        return false;
    const std::string_view decimals = text.substr(point + 1);
    return AllDigits(text.substr(0, point)) && decimals.size() == kCoordinateDecimals
           && AllDigits(decimals);
}

// Empty with the reason when the text is no coordinate.
std::string CoordinateReason(std::string_view name, std::string_view text, double& value)
{
    if (!HasCoordinateForm(text))
        return std::string(name) + " " + Quoted(text) + " is not a number with five decimals";
    // from_chars stops quietly at the first character it cannot use, so the form has to be checked
    // before. The error here means a number too large for a double, such as one of 400 digits, not
    // an angle beyond 90 or 180.
    if (std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ec
        != std::errc())
        return std::string(name) + " " + Quoted(text) + " is out of range";
    return {};
}

std::string CategoryList()
{
    std::string list;
    for (std::string_view category : kCategories) {
        if (!list.empty())
            list += ' ';
        list += category;
    }
    return list;
}

FrameCheck Refused(std::string reason)
{
    // valid keeps its default of false, and the frame's fields stay zero or empty.
    FrameCheck check;
    check.reason = std::move(reason);
    return check;
}

// Fields are never empty here: two blanks in a row are refused before.
std::string LengthReason(std::string_view name, std::size_t length, std::size_t maxLength)
{
    return std::string(name) + " of " + std::to_string(length) + " characters, at most "
           + std::to_string(maxLength);
}

}  // namespace

FrameCheck CheckPositionFrame(std::string_view command)
{
    if (command.empty())
        return Refused("empty command");
    if (command.starts_with(' '))
        return Refused("blank at the start");
    if (command.ends_with(' '))
        return Refused("blank at the end");
    if (command.find("  ") != std::string_view::npos)
        return Refused("two blanks in a row");

    // After the four tests above no field can be empty. The indexes 0 to 6 below rely on the count
    // test that follows.
    const std::vector<std::string_view> fields = SplitAtBlanks(command);
    if (fields.size() != kFrameFieldCount)
        return Refused(std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields")
                       + ", expected " + std::to_string(kFrameFieldCount));
    const std::string_view code = fields[0], latitudeText = fields[1], longitudeText = fields[2],
                           label = fields[3], category = fields[4], tag = fields[5],
                           checksum = fields[6];

    if (code != "0")
        return Refused("code " + Quoted(code) + ", expected \"0\"");
    double latitude = 0, longitude = 0;
    if (std::string reason = CoordinateReason("latitude", latitudeText, latitude); !reason.empty())
        return Refused(std::move(reason));
    if (std::string reason = CoordinateReason("longitude", longitudeText, longitude);
        !reason.empty())
        return Refused(std::move(reason));
    if (label.size() > kLabelMaxLength)
        return Refused(LengthReason("label", label.size(), kLabelMaxLength));
    if (std::find(kCategories.begin(), kCategories.end(), category) == kCategories.end())
        return Refused("category " + Quoted(category) + " is not one of " + CategoryList());
    if (tag.size() > kTagMaxLength)
        return Refused(LengthReason("tag", tag.size(), kTagMaxLength));
    if (checksum.size() != 2 || !IsUpperHexDigit(checksum[0]) || !IsUpperHexDigit(checksum[1]))
        return Refused("checksum " + Quoted(checksum)
                       + " is not two upper-case hexadecimal digits");

    // The body ends before the blank in front of the checksum: a command of 40 bytes has a body of
    // 40 - 2 - 1 = 37. Seven fields are known to exist, so the subtraction cannot wrap.
    const std::string body(command.substr(0, command.size() - checksum.size() - 1));
    const std::string expected = FrameChecksum(body);
    // The comparison is exact, which is why lower-case digits were refused above.
    if (checksum != expected)
        return Refused("checksum " + std::string(checksum) + ", expected " + expected);

    FrameCheck check;
    check.valid = true;
    check.latitude = latitude;
    check.longitude = longitude;
    check.label = label;
    check.category = category;
    check.tag = tag;
    return check;
}
