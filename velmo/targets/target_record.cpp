/*
 * Reads a line of key=value fields into a target record, or gives the reason for refusing it. The
 * line is first split and unescaped into a table by field name, and the typed readers then draw on
 * that table. The helpers return an empty string for success and a reason otherwise, and the first
 * reason found ends the reading. Latitude and longitude are read early, so that a later refusal
 * can still carry them. Two further functions split a batch into numbered lines and state the
 * fields understood.
 */
#include "velmo/targets/target_record.h"

#include "frame/target_value.h"
#include "frame/text_helpers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Every field that a record of this version takes, in the order TargetFormat names them.
constexpr std::array<std::string_view, 12> kFieldNames = {"id",     "lat",  "lon",      "name",
                                                          "cog",    "sog",  "heading",  "type",
                                                          "status", "time", "category", "own"};

// The value's bytes with its escapes read; nothing for a % without two hex digits.
std::optional<std::string> Unescaped(std::string_view value)
{
    std::string bytes;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '%') {
            bytes += value[index];
            continue;
        }
        unsigned code = 0;
        const char* digits = value.data() + index + 1;
        // The length is tested first, so from_chars does not read past the end: "%4" is refused
        // there. "%4g" is refused because parsing stops after one digit, while "%41" gives the
        // byte 'A'.
        if (index + 3 > value.size()
            || std::from_chars(digits, digits + 2, code, 16).ptr != digits + 2)
            return std::nullopt;
        bytes += char(code);
        // Passes the two digits; the loop's own step passes the %.
        index += 2;
    }
    return bytes;
}

bool HoldsControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string Quoted(std::string_view text)
{
    return '"' + EscapeTargetValue(text) + '"';
}

// The record's fields by name, each given at most once.
struct Fields {
    std::array<std::optional<std::string>, kFieldNames.size()> values;

    const std::optional<std::string>& operator[](std::string_view name) const
    {
        // The name has to be one of kFieldNames, whose order the values share; any other would
        // index past the array's end.
        return values[std::size_t(std::find(kFieldNames.begin(), kFieldNames.end(), name)
                                  - kFieldNames.begin())];
    }
};

// Reads the line's fields; the reason when one cannot be read.
std::string ReadFields(std::string_view line, Fields& fields)
{
    while (!line.empty()) {
        const std::size_t end = line.find(';');
        const std::string_view field = TrimmedOfBlanksAndTabs(line.substr(0, end));
        // Without a further ';' the rest of the line was the last field, and emptying the line
        // ends the loop.
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
        if (field.empty())
            continue;
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            return "field " + Quoted(field) + " has no '='";
        const std::string key = AsciiLowered(TrimmedOfBlanksAndTabs(field.substr(0, equals)));
        const auto known = std::find(kFieldNames.begin(), kFieldNames.end(), key);
        // An unknown field is passed over before its value is looked at, so neither a repeat nor a
        // bad escape in it refuses the line; it still needs its '='.
        if (known == kFieldNames.end())
            continue;
        std::optional<std::string>& value = fields.values[std::size_t(known - kFieldNames.begin())];
        // An empty value counts as given, so "lat=;lat=5" is refused.
        if (value)
            return key + " given twice";
        // Escapes are read only after splitting and trimming, so a value can hold a ';' as %3B and
        // keep a blank at its end as %20.
        value = Unescaped(TrimmedOfBlanksAndTabs(field.substr(equals + 1)));
        if (!value)
            return key + ": a % not followed by two hex digits";
    }
    return {};
}

// A number, finite and whole as written; the reason otherwise.
std::string ReadNumber(std::string_view name, const std::string& text, double& number)
{
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and stops at the first character it cannot use, so "12.5x"
    // fails the comparison with end. It does read "inf" and "nan", which isfinite then refuses.
    const auto [stop, failure] = std::from_chars(text.data(), end, number);
    if (text.empty() || failure != std::errc() || stop != end || !std::isfinite(number))
        return std::string(name) + ' ' + Quoted(text) + " is not a number";
    return {};
}

std::string RangeReason(std::string_view what, const std::string& text, std::string_view range)
{
    return std::string(what) + ' ' + text + " out of range " + std::string(range);
}

// Where an optional number lies: [low, high), or [low, high] when the high end is included.
struct Bounds {
    double low, high;
    bool highIncluded;
    std::string_view text;
};
// The high end is left out: 359.9 passes and 360 is refused.
constexpr Bounds kDegrees{0, 360, false, "[0, 360)"};
constexpr Bounds kKnots{0, std::numeric_limits<double>::infinity(), true, "[0, ...)"};

std::string ReadOptional(const Fields& fields, std::string_view name, std::string_view what,
                         const Bounds& bounds, std::optional<double>& number)
{
    const std::optional<std::string>& text = fields[name];
    // A field left out and one with an empty value are alike: the number stays unset, and that is
    // no error.
    if (!text || text->empty())
        return {};
    double value = 0;
    if (std::string reason = ReadNumber(name, *text, value); !reason.empty())
        return reason;
    if (value < bounds.low || value > bounds.high || (!bounds.highIncluded && value == bounds.high))
        return RangeReason(what, *text, bounds.text);
    number = value;
    return {};
}

// An optional text of at most kMaxTargetTextBytes, without control bytes.
std::string ReadText(const Fields& fields, std::string_view name, std::string& text)
{
    const std::optional<std::string>& value = fields[name];
    if (!value)
        return {};
    // Bytes are counted after unescaping, so "%41" counts as one and a letter beyond ASCII in
    // UTF-8 as two or more.
    if (value->size() > kMaxTargetTextBytes)
        return std::string(name) + " holds " + std::to_string(value->size()) + " bytes, at most "
               + std::to_string(kMaxTargetTextBytes);
    if (HoldsControl(*value))
        return std::string(name) + " holds a control character";
    text = *value;
    return {};
}

// Takes the check by value and returns it with the reason added, so coordinates read so far go
// along with the refusal.
TargetRecordCheck Refused(TargetRecordCheck check, std::string reason)
{
    check.reason = std::move(reason);
    return check;
}

}  // namespace

TargetRecordCheck ReadTargetRecord(std::string_view line)
{
    TargetRecordCheck check;
    Fields fields;
    if (std::string reason = ReadFields(line, fields); !reason.empty())
        return Refused(check, std::move(reason));

    // Read ahead of the id and of the range tests. For "lat=95;lon=10" the refusal is "no id", and
    // the check still holds 95 and 10.
    for (const auto& [name, coordinate] :
         {std::pair{"lat", &check.latitude}, std::pair{"lon", &check.longitude}}) {
        const std::optional<std::string>& text = fields[name];
        if (!text || text->empty())
            continue;
        double value = 0;
        if (std::string reason = ReadNumber(name, *text, value); !reason.empty())
            return Refused(check, std::move(reason));
        *coordinate = value;
    }
    TargetRecord record;
    if (std::string reason = ReadText(fields, "id", record.identity); !reason.empty())
        return Refused(check, std::move(reason));
    // Catches both a missing id and an empty one, since ReadText reports neither.
    if (record.identity.empty())
        return Refused(check, "no id");
    if (!check.latitude)
        return Refused(check, "no lat");
    if (!check.longitude)
        return Refused(check, "no lon");
    // A map display does not acknowledge what it cannot show.
    if (!(*check.latitude >= -90 && *check.latitude <= 90))
        return Refused(check, RangeReason("latitude", *fields["lat"], "[-90, 90]"));
    if (!(*check.longitude >= -180 && *check.longitude <= 180))
        return Refused(check, RangeReason("longitude", *fields["lon"], "[-180, 180]"));
    record.latitude = *check.latitude;
    record.longitude = *check.longitude;

    // The braced list is evaluated in full, left to right, before the loop starts: all seven
    // fields are read, and the first reason in this order is the one given. What was already
    // written to the record is dropped with it.
    for (std::string reason :
         {ReadOptional(fields, "cog", "course", kDegrees, record.course),
          ReadOptional(fields, "sog", "speed", kKnots, record.speed),
          ReadOptional(fields, "heading", "heading", kDegrees, record.heading),
          ReadText(fields, "name", record.name), ReadText(fields, "type", record.type),
          ReadText(fields, "status", record.status), ReadText(fields, "category", record.category)})
        if (!reason.empty())
            return Refused(check, std::move(reason));
    // An empty time is taken as not given and leaves fixTime untouched; only a text that cannot be
    // read refuses the record.
    if (const std::optional<std::string>& time = fields["time"]; time && !time->empty()) {
        record.fixTime = QDateTime::fromString(QString::fromLatin1(*time), Qt::ISODateWithMs);
        if (!record.fixTime.isValid())
            return Refused(check, "time " + Quoted(*time) + " is not an ISO 8601 date and time");
    }
    if (const std::optional<std::string>& own = fields["own"]; own && !own->empty()) {
        if (*own != "0" && *own != "1")
            return Refused(check, "own " + Quoted(*own) + " is neither 0 nor 1");
        record.ownShip = *own == "1";
    }
    // Reached only when every field has passed, so a refused check never gets its record from
    // here.
    check.record = std::move(record);
    return check;
}

std::vector<TargetBatchLine> SplitTargetBatch(std::string_view data)
{
    // Everything from the first NUL byte on is ignored; without one, find gives npos and the whole
    // data stays.
    data = data.substr(0, data.find('\0'));
    std::vector<TargetBatchLine> lines;
    // Blank lines are counted but not returned, so the numbers match the lines as sent: "a", an
    // empty line and "b" give 1 and 3.
    for (std::size_t number = 1; !data.empty(); ++number) {
        const std::size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        // Lines ending in CR LF are accepted as well; only one CR is cut off.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!TrimmedOfBlanksAndTabs(line).empty())
            lines.push_back({number, line});
    }
    return lines;
}

std::string TargetFormatText()
{
    std::string text = "version=" + std::to_string(kTargetFormatVersion) + ";fields=";
    // The names are distinct, so comparing with the last one finds the end of the list, and no
    // comma follows "own".
    for (const std::string_view name : kFieldNames)
        text += std::string(name) + (name == kFieldNames.back() ? "" : ",");
    return text;
}
