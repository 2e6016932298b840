/*
 * Reads a header line into column numbers, then turns one row at a time into the bytes to send.
 * ReadCsvHeader() comes first, and its result goes into the calls of ReadCsvRow(), which splits
 * the line, checks the number of fields before it indexes them, passes over rows by their verdict
 * and checks position and time. The row then becomes a logged record, a record built from its
 * columns, or a position frame, tried in that order. Nothing is kept between rows; a problem comes
 * back as a reason in the row.
 */
#include "tools/velmo-feed/csv_rows.h"

#include "frame/position_frame.h"
#include "frame/target_value.h"
#include "frame/text_helpers.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/iso_time.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
constexpr std::string_view kVelmoLogHeader =
    "time,client,verdict,reason,lat,lon,label,category,tag,command";
// Velmo puts a ' before a text that begins with one of these, so that no spreadsheet takes it
// for a formula.
constexpr std::string_view kMarkedFirst = "=+-@\t\r'";

// The whole trimmed text must be a number: 12.5x gives nothing, and so does +12.5, as from_chars
// takes no plus sign.
std::optional<double> Number(std::string_view text)
{
    text = TrimmedOfBlanksAndTabs(text);
    double value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads inf and nan, which are no position or time.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size()
        || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> Seconds(std::string_view text)
{
    // Plain seconds are tried first; text that is not a number to its end, as a date with its
    // dashes, goes on to IsoSeconds().
    if (const std::optional<double> plain = Number(text))
        return plain;
    return IsoSeconds(TrimmedOfBlanksAndTabs(text));
}

// Velmo's log text (Windows-1252) back to the bytes it received; nothing for an escape that
// Velmo does not write.
std::optional<std::string> VelmoLogBytes(std::string_view text)
{
    std::string bytes;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\\') {
            bytes += text[index];
            continue;
        }
        const char escape = index + 1 < text.size() ? text[index + 1] : '\0';
        if (escape == 'n' || escape == 'r' || escape == '\\') {
            bytes += escape == 'n' ? '\n' : escape == 'r' ? '\r' : '\\';
            ++index;
            continue;
        }
        unsigned code = 0;
        const char* digits = text.data() + index + 2;
        // Four bytes must be left: for \x41 at index 0 of a 4-byte text, 0 + 4 is not past the
        // end. from_chars must also use both digits, so \x4g is refused.
        if (escape != 'x' || index + 4 > text.size()
            || std::from_chars(digits, digits + 2, code, 16).ptr != digits + 2)
            return std::nullopt;
        bytes += char(code);
        // Three here and one by the loop pass over the four bytes of the escape.
        index += 3;
    }
    // Done after the unescaping, since the byte behind the ' may have been logged as an escape.
    // '=5 becomes =5 and ''a becomes 'a, while 'a stays as it is.
    if (bytes.size() >= 2 && bytes.front() == '\''
        && kMarkedFirst.find(bytes[1]) != std::string_view::npos)
        bytes.erase(0, 1);
    return bytes;
}

CsvRow Refused(std::string reason)
{
    CsvRow row;
    row.reason = std::move(reason);
    return row;
}

// A logged command that holds an id field: a record (a frame is fields separated by blanks).
bool IsTargetRecord(std::string_view command)
{
    while (!command.empty()) {
        const std::size_t end = std::min(command.find(';'), command.size());
        // Of "lat=1; ID=7" the second field is trimmed and lowered to id=7, which makes the
        // command a record.
        if (AsciiLowered(TrimmedOfBlanksAndTabs(command.substr(0, end))).starts_with("id="))
            return true;
        command.remove_prefix(std::min(end + 1, command.size()));
    }
    return false;
}

// The record of a row with an id: its fields that are not empty, their values escaped as a
// record's; Velmo checks them, and its refusal names the row.
CsvRow RecordRow(CsvRow row, const CsvColumns& columns, const std::vector<std::string>& fields)
{
    // ReadCsvRow() has checked that the row is long enough for each column named, so the fields
    // are indexed here without a check.
    std::string record;
    const std::pair<const char*, std::optional<std::size_t>> keys[] = {
        {"id", columns.id},     {"lat", columns.lat},           {"lon", columns.lon},
        {"name", columns.name}, {"category", columns.category}, {"cog", columns.cog},
        {"sog", columns.sog},   {"heading", columns.heading},   {"type", columns.type},
        {"own", columns.own}};
    for (const auto& [key, column] : keys) {
        if (!column || TrimmedOfBlanksAndTabs(fields[*column]).empty())
            continue;
        std::string error;
        const std::optional<std::string> value =
            Utf8ToWire(TrimmedOfBlanksAndTabs(fields[*column]), error);
        if (!value)
            return Refused(std::string("refused: the ") + key + ": " + error);
        // The numbers go as the row wrote them, trimmed but not printed anew, so no digit is lost.
        // With id 7, lat 51.5, lon 1.2, an empty name and nothing to escape, the record is
        // id=7;lat=51.5;lon=1.2.
        record += (record.empty() ? "" : ";") + std::string(key) + "=" + EscapeTargetValue(*value);
    }
    row.kind = CsvRow::Kind::Send;
    row.frame = std::move(record);
    row.record = true;
    return row;
}

}  // namespace

// Goes byte by byte with two states: within quotes, and behind a closing quote. The line a, "b
// ""c""" ,d gives the fields a, b "c" and d. An empty line gives one empty field.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    bool afterQuote = false;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char byte = line[index];
        if (quoted) {
            if (byte != '"') {
                fields.back() += byte;
            } else if (index + 1 < line.size() && line[index + 1] == '"') {
                fields.back() += '"';
                ++index;
            } else {
                quoted = false;
                afterQuote = true;
            }
        } else if (byte == ',') {
            fields.emplace_back();
            afterQuote = false;
        } else if (afterQuote) {
            if (byte != ' ' && byte != '\t')
                return std::nullopt;
        } else if (byte == '"' && TrimmedOfBlanksAndTabs(fields.back()).empty()) {
            // A quote opens a field when nothing but blanks came before it, and those are dropped;
            // in 5" it is an ordinary byte.
            fields.back().clear();
            quoted = true;
        } else {
            fields.back() += byte;
        }
    }
    if (quoted)
        return std::nullopt;
    return fields;
}

std::optional<CsvColumns> ReadCsvHeader(std::string_view line, std::string& error)
{
    // Spreadsheet programs begin a UTF-8 file with the byte-order mark.
    if (line.starts_with(kByteOrderMark))
        line.remove_prefix(kByteOrderMark.size());
    const std::optional<std::vector<std::string>> names = SplitCsvLine(line);
    if (!names) {
        error = "the header has a quote that is not closed";
        return std::nullopt;
    }
    CsvColumns columns;
    // Goes on after a match to see a name given twice; an error set here makes the header fail at
    // the end.
    const auto find = [&](std::string_view wanted) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t index = 0; index < names->size(); ++index) {
            if (AsciiLowered(TrimmedOfBlanksAndTabs((*names)[index])) != wanted)
                continue;
            if (found)
                error = "the header names " + std::string(wanted) + " twice";
            found = index;
        }
        return found;
    };
    // Collected, so that one message names them all: for the header time,lat it lists lon, label,
    // category, tag.
    std::string missing;
    const auto need = [&](std::string_view wanted, std::size_t& column) {
        const std::optional<std::size_t> found = find(wanted);
        if (found)
            column = *found;
        else
            missing += (missing.empty() ? "" : ", ") + std::string(wanted);
    };
    need("lat", columns.lat);
    need("lon", columns.lon);
    columns.id = find("id");
    const std::pair<const char*, std::optional<std::size_t>*> optional[] = {
        {"label", &columns.label}, {"category", &columns.category}, {"tag", &columns.tag},
        {"time", &columns.time},   {"verdict", &columns.verdict},   {"name", &columns.name},
        {"cog", &columns.cog},     {"sog", &columns.sog},           {"heading", &columns.heading},
        {"type", &columns.type},   {"own", &columns.own},           {"command", &columns.command}};
    for (const auto& [name, column] : optional)
        *column = find(name);
    // With an id column a row can be a record, so these three may be absent; ReadCsvRow() checks
    // them again for a row whose id is empty.
    if (!columns.id) {
        for (const auto& [name, column] :
             {std::pair("label", columns.label), std::pair("category", columns.category),
              std::pair("tag", columns.tag)})
            if (!column)
                missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    // Compared after the byte-order mark is gone, but otherwise byte for byte: the same names with
    // a blank or a capital added make an ordinary CSV, whose backslashes stay as they are.
    columns.velmoLog = line == kVelmoLogHeader;
    if (!missing.empty())
        error = "the header names no column " + missing;
    if (!error.empty())
        return std::nullopt;
    return columns;
}

CsvRow ReadCsvRow(const CsvColumns& columns, std::string_view line)
{
    const std::optional<std::vector<std::string>> fields = SplitCsvLine(line);
    if (!fields)
        return Refused("malformed: a quote that is not closed, or text after a closing quote");
    // The highest column used, plus one: lat 1, lon 2 and verdict 5 need 6 fields. An absent
    // column counts as 0 and so asks for 1, which changes nothing.
    std::size_t needed = std::max(columns.lat, columns.lon) + 1;
    for (const std::optional<std::size_t>& column :
         {columns.label, columns.category, columns.tag, columns.time, columns.verdict, columns.id,
          columns.name, columns.cog, columns.sog, columns.heading, columns.type, columns.own,
          columns.command})
        needed = std::max(needed, column.value_or(0) + 1);
    if (fields->size() < needed)
        return Refused("malformed: " + std::to_string(fields->size()) + " fields, the header needs "
                       + std::to_string(needed));
    // Before position and time are read, so that a row Velmo did not acknowledge is passed over
    // even when those are malformed.
    if (columns.verdict
        && AsciiLowered(TrimmedOfBlanksAndTabs((*fields)[*columns.verdict])) != "acknowledged") {
        CsvRow skipped;
        skipped.kind = CsvRow::Kind::Skip;
        return skipped;
    }
    const std::optional<double> latitude = Number((*fields)[columns.lat]);
    const std::optional<double> longitude = Number((*fields)[columns.lon]);
    if (!latitude || !longitude)
        return Refused(std::string("malformed: ") + (latitude ? "lon" : "lat")
                       + " is not a number");
    CsvRow row;
    if (columns.time) {
        row.time = Seconds((*fields)[*columns.time]);
        if (!row.time)
            return Refused("malformed: time is neither seconds nor an ISO 8601 date and time");
    }
    const auto text = [&](const std::optional<std::size_t>& column) -> std::string_view {
        return column ? std::string_view((*fields)[*column]) : std::string_view();
    };
    if (columns.velmoLog && TrimmedOfBlanksAndTabs(text(columns.label)).empty()
        && IsTargetRecord(text(columns.command))) {
        std::string error;
        // First to Windows-1252, then unescaped: \xHH names a byte of that code page, and such a
        // byte need not be valid input for the UTF-8 conversion.
        std::optional<std::string> record = Utf8ToWire(text(columns.command), error);
        if (record)
            record = VelmoLogBytes(*record);
        // An empty error tells the two failures apart: then the conversion went well and the
        // unescaping did not.
        if (!record)
            return Refused("malformed: the record holds "
                           + (error.empty() ? "an escape that Velmo's log does not write" : error));
        row.kind = CsvRow::Kind::Send;
        row.frame = std::move(*record);
        row.record = true;
        return row;
    }
    if (!TrimmedOfBlanksAndTabs(text(columns.id)).empty())
        return RecordRow(std::move(row), columns, *fields);
    // A header with an id column can come this far without the three names, and the dereferences
    // below need them.
    if (!columns.label || !columns.category || !columns.tag)
        return Refused("malformed: no id, and the header names no label, category or tag");
    std::string texts[3];
    const std::size_t textColumns[3] = {*columns.label, *columns.category, *columns.tag};
    const char* names[3] = {"label", "category", "tag"};
    for (int index = 0; index < 3; ++index) {
        std::string error;
        std::optional<std::string> bytes = Utf8ToWire((*fields)[textColumns[index]], error);
        if (!bytes)
            return Refused(std::string("refused: the ") + names[index] + ": " + error);
        if (columns.velmoLog) {
            bytes = VelmoLogBytes(*bytes);
            if (!bytes)
                return Refused(std::string("malformed: the ") + names[index]
                               + " holds an escape that Velmo's log does not write");
        }
        texts[index] = std::move(*bytes);
    }
    std::optional<std::string> frame =
        BuildPositionFrame(*latitude, *longitude, texts[0], texts[1], texts[2]);
    if (!frame)
        return Refused(
            "refused by the frame builder: a label of more than 20 bytes, a category other than "
            "A B E G T M S C H L _, or a tag of more than 10 bytes");
    row.kind = CsvRow::Kind::Send;
    row.frame = std::move(*frame);
    return row;
}
