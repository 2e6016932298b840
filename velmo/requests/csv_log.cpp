#include "velmo/requests/csv_log.h"

#include "platform/text/escape_command.h"
#include "platform/text/windows1252.h"
#include "velmo/requests/received_request.h"
#include "velmo/requests/request_log.h"

#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

namespace {

std::string Field(std::string_view utf8)
{
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(utf8);
    std::string quoted = "\"";
    for (const char c : utf8) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// A text field, escaped already. One that begins as a formula would in a spreadsheet gets a
// leading ', which a spreadsheet shows as text; one that begins with ' gets another, so that
// a reader takes exactly one ' off any field that begins with it.
std::string TextField(std::string escaped)
{
    if (!escaped.empty()
        && std::string_view("=+-@\t\r'").find(escaped.front()) != std::string_view::npos)
        escaped.insert(0, 1, '\'');
    return Field(escaped);
}

// Windows-1252 bytes from the wire, escaped as on standard output, in UTF-8. ASCII is the
// same in both: most rows need no conversion.
std::string Text(std::string_view bytes)
{
    std::string escaped = EscapeCommand(bytes);
    if (std::any_of(escaped.begin(), escaped.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        escaped = FromWindows1252(escaped).toStdString();
    return TextField(std::move(escaped));
}

std::string Coordinate(double value)
{
    char digits[32];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 5).ptr;
    return std::string(digits, end);
}

// ISO 8601 in UTC with milliseconds, written out here: QDateTime's formatting costs more
// than the rest of the row.
std::string UtcText(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const std::time_t seconds = std::time_t(ms / 1000 - (ms % 1000 < 0));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];  // room for any int the compiler can think of
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  int((ms % 1000 + 1000) % 1000));
    return text;
}

}  // namespace

std::string CsvHeader()
{
    return "time,client,verdict,reason,lat,lon,label,category,tag,command\r\n";
}

std::string CsvRow(const ReceivedRequest& request)
{
    const FrameCheck& check = request.check;
    const bool hasPosition = HasPosition(request);
    // A record's row leaves label, category and tag empty; its command is the record.
    const bool hasFields = hasPosition && !request.record;
    return UtcText(request.time) + ',' + TextField(ClientName(request)) + ','
           + (check.valid ? "acknowledged" : "not processed") + ',' + Text(check.reason) + ','
           + (hasPosition ? Coordinate(check.latitude) : std::string()) + ','
           + (hasPosition ? Coordinate(check.longitude) : std::string()) + ','
           + (hasFields ? Text(check.label) : std::string()) + ','
           + (hasFields ? Text(check.category) : std::string()) + ','
           + (hasFields ? Text(check.tag) : std::string()) + ',' + Text(request.command) + "\r\n";
}

bool SaveCsv(const RequestLog& log, const QString& path, QString& problem)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        problem = file.errorString();
        return false;
    }
    file.write(QByteArray::fromStdString(CsvHeader()));
    for (int row = 0; row < log.rowCount(); ++row)
        file.write(QByteArray::fromStdString(CsvRow(log.at(row))));
    if (!file.commit()) {
        problem = file.errorString();
        return false;
    }
    return true;
}
