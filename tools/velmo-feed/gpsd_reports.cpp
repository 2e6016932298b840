/*
 * Turns one line from gpsd into at most one target. take() parses the JSON itself and checks it
 * against what libgps unpacked, then hands a TPV to fix() and an AIS report, by its type, to
 * named(), vessel() or both. What named() stores in m_vessels, vessel() reads back for later
 * positions, so a vessel goes by its MMSI until a name is known. Both position paths end in
 * Framed(), whose refusal drops the whole target. An empty result with an empty problem means that
 * the report merely had nothing to send.
 */
#include "tools/velmo-feed/gpsd_reports.h"

#include "frame/position_frame.h"
#include "frame/text_helpers.h"
#include "tools/common/command_line.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/target_lines.h"

#include <gps.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// A frame's label holds 20 bytes, as many as an AIS name has characters: none is cut.
static_assert(AIS_SHIPNAME_MAXLEN <= 20);

std::optional<Position> Framed(const TargetFix& fix, std::string label, const std::string& category,
                               const char* tag, std::string& problem)
{
    std::optional<std::string> frame =
        BuildPositionFrame(fix.latitude, fix.longitude, label, category, tag);
    if (!frame) {
        problem = "refused by the frame builder";
        return std::nullopt;
    }
    return Position{std::move(label), std::move(*frame)};
}

// The vessel's AIS name with its outer blanks dropped; nothing while it is empty.
std::optional<std::string> NameOf(const char* name)
{
    std::string error;
    // Text that cannot be converted counts as no name: the error is dropped and the caller keeps
    // whatever name it had.
    std::optional<std::string> wire = Utf8ToWire(name, error);
    if (!wire)
        return std::nullopt;
    TrimBlanks(*wire);
    if (wire->empty())
        return std::nullopt;
    return wire;
}

// An MMSI is a field of 30 bits.
constexpr long long kLargestMmsi = (1LL << 30) - 1;

// A field that gpsd writes as a whole number: the report's number there, when it is whole and
// libgps read the same (it reads 1.5e7 as 1 and -7 as 4294967289).
std::optional<long long> Integer(const nlohmann::json& report, const char* name, long long libgps)
{
    const auto value = report.find(name);
    if (value == report.end() || !value->is_number())
        return std::nullopt;
    // Compared as doubles, so 12.0 passes where libgps read 12. 12.5 fails the first test, and
    // 1.5e7, which libgps read as 1, fails the second.
    const double number = value->get<double>();
    if (number != std::trunc(number) || number != double(libgps))
        return std::nullopt;
    return libgps;
}

// A member that is a number, as a double.
std::optional<double> NumberOf(const nlohmann::json& report, const char* name)
{
    const auto value = report.find(name);
    if (value == report.end() || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// A member that is a number below notAvailable, divided by divisor; gpsd's unscaled AIS reports
// give it in 1/divisor units, and notAvailable (also in those units) says that there is none.
std::optional<double> Measured(const nlohmann::json& report, const char* name, double divisor,
                               double notAvailable)
{
    const std::optional<double> value = NumberOf(report, name);
    // The limit is tested before the division, so it must be in the report's own units: with
    // divisor 10 and limit 1023, 123 gives 12.3 and 1023 gives nothing.
    if (!value || *value < 0 || *value >= notAvailable)
        return std::nullopt;
    return *value / divisor;
}

// 1 to 255; 0 says not available.
std::optional<int> ShipTypeOf(const nlohmann::json& report)
{
    const std::optional<double> type = NumberOf(report, "shiptype");
    // The range is checked before the cast, which keeps the conversion to int defined for huge
    // numbers.
    if (!type || *type != std::trunc(*type) || *type < 1 || *type > 255)
        return std::nullopt;
    return int(*type);
}

// A knot is 1852 metres an hour, so 5 m/s comes to about 9.72 knots.
constexpr double kMetresPerSecondInKnots = 3600.0 / 1852.0;

}  // namespace

std::optional<GpsdAddress> ParseGpsdAddress(std::string_view text)
{
    GpsdAddress address;
    if (text.empty())
        return address;
    std::string_view host = text;
    std::optional<std::string_view> port;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        // After the closing bracket only the end of the text or a colon may follow.
        if (close == std::string_view::npos || (close + 1 < text.size() && text[close + 1] != ':'))
            return std::nullopt;
        // For "[::1]:2948" close is 4, so the host is the three characters "::1" and the port
        // starts at index 6.
        host = text.substr(1, close - 1);
        if (close + 1 < text.size())
            port = text.substr(close + 2);
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos
               && text.find(':', colon + 1) == std::string_view::npos) {
        // Reached only with exactly one colon. A bare "::1" has more, so it stays whole as the
        // host and keeps the default port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Also refuses "[]", whose host is empty. A port that was given but is out of range fails the
    // whole address and does not fall back to the default.
    if (host.empty() || (port && !ParseCount(*port, 1, 65535)))
        return std::nullopt;
    address.host = host;
    if (port)
        address.port = *port;
    return address;
}

std::optional<GpsdTarget> GpsdReports::take(std::string_view line, const gps_data_t& data,
                                            std::string& problem)
{
    problem.clear();
    // libgps reads a report leniently (null, a word or 53.55 where an integer belongs read as 0,
    // 1.5e7 as 1); the report itself says what gpsd sent.
    const nlohmann::json report = nlohmann::json::parse(line, nullptr, false);
    // With exceptions turned off, a failed parse yields a discarded value, which is no object
    // either, so broken JSON ends here too.
    if (!report.is_object()) {
        problem = "malformed: not a JSON object";
        return std::nullopt;
    }
    const auto kind = report.find("class");
    if (kind == report.end() || !kind->is_string())
        return std::nullopt;
    // Goes before the AIS_SET test because fix() reads the JSON alone and needs nothing from data.
    if (*kind == "TPV")
        return fix(report, problem);
    if (*kind != "AIS")
        return std::nullopt;
    // Without this flag data.ais was not filled from this report and must not be read.
    if ((data.set & AIS_SET) == 0) {
        problem = "malformed: an AIS report that libgps cannot read";
        return std::nullopt;
    }
    const ais_t& ais = data.ais;
    const std::optional<long long> mmsi = Integer(report, "mmsi", ais.mmsi);
    if (!mmsi || *mmsi < 0 || *mmsi > kLargestMmsi) {
        problem = "malformed: an MMSI that is not a whole number of 30 bits";
        return std::nullopt;
    }
    // Only the check matters here; the switch then uses libgps's number, now known to equal the
    // report's. It has to be right, since ais_t keeps the types in a union and the number tells
    // which member was filled.
    if (!Integer(report, "type", ais.type)) {
        problem = "malformed: a type that is not a whole number";
        return std::nullopt;
    }
    switch (ais.type) {
    case 1:
    case 2:
    case 3:
        return vessel(ais.mmsi, report, ais.type1.lat, ais.type1.lon, problem);
    case 18:
        return vessel(ais.mmsi, report, ais.type18.lat, ais.type18.lon, problem);
    case 19:
        // The name must be stored first, so that vessel() already finds it for this same report.
        named(ais.mmsi, ais.type19.shipname, report);
        return vessel(ais.mmsi, report, ais.type19.lat, ais.type19.lon, problem);
    // Static data without a position: it changes only what later positions are sent with.
    case 5:
        named(ais.mmsi, ais.type5.shipname, report);
        return std::nullopt;
    case 24:
        named(ais.mmsi, ais.type24.shipname, report);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<GpsdTarget> GpsdReports::fix(const nlohmann::json& report, std::string& problem)
{
    // A mode that is no whole number of 64 bits is no mode.
    const std::optional<double> mode = NumberOf(report, "mode");
    // Modes below 2D are a receiver without a fix, an ordinary state that sets no problem.
    if (!mode || *mode != std::trunc(*mode) || *mode < MODE_2D || *mode >= 0x1p63)
        return std::nullopt;
    // With both missing there is just no position; with only one of them the report goes on to be
    // called malformed.
    if (!report.contains("lat") && !report.contains("lon"))
        return std::nullopt;
    const std::optional<double> lat = NumberOf(report, "lat");
    const std::optional<double> lon = NumberOf(report, "lon");
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) {
        problem = "malformed: a fix whose lat or lon is not a number on the earth";
        return std::nullopt;
    }
    // The receiver's label serves as both its identity and its name; the last value marks the fix
    // as the receiver's own.
    TargetFix own{m_labels.label, m_labels.label, *lat, *lon, {}, {}, {}, {}, true};
    // A course or speed that is missing or out of range stays empty and does not cost the
    // position. A track of exactly 360 is left out as well.
    if (const std::optional<double> track = NumberOf(report, "track");
        track && *track >= 0 && *track < 360)
        own.course = *track;
    if (const std::optional<double> speed = NumberOf(report, "speed"); speed && *speed >= 0)
        own.speed = *speed * kMetresPerSecondInKnots;
    std::optional<Position> frame = Framed(own, m_labels.label, m_labels.category, "GPS", problem);
    if (!frame)
        return std::nullopt;
    // The time is handed on as text, unparsed; a fix without one is still sent.
    std::optional<std::string> time;
    if (const auto given = report.find("time"); given != report.end() && given->is_string())
        time = given->get<std::string>();
    return GpsdTarget{std::move(*frame), std::nullopt,
                      OwnFixReport{std::move(own), std::move(time)}};
}

// Adds to what is known of a vessel. A field that is missing or unusable leaves the stored value
// alone, so a part B does not wipe out the name from part A. The entry is created even when the
// report yields neither, so finding one does not mean that the vessel has a name.
void GpsdReports::named(unsigned mmsi, const char* name, const nlohmann::json& report)
{
    // Type 24 gives the name in its part A, the ship type in its part B.
    Vessel& vessel = m_vessels[mmsi];
    if (report.contains("shipname"))
        if (const std::optional<std::string> text = NameOf(name)) {
            vessel.name = *text;
            vessel.label = *text;
            // Only the label loses its blanks: "SEA STAR" is framed as "SEA_STAR", while the
            // record keeps the name as it is.
            ReplaceChar(vessel.label, ' ', '_');
        }
    if (const std::optional<int> type = ShipTypeOf(report))
        vessel.shipType = type;
}

std::optional<GpsdTarget> GpsdReports::vessel(unsigned mmsi, const nlohmann::json& report,
                                              int libgpsLat, int libgpsLon, std::string& problem)
{
    double latitude = 0, longitude = 0;
    const auto scaled = report.find("scaled");
    if (scaled != report.end() && !scaled->is_boolean()) {
        problem = "malformed: MMSI " + std::to_string(mmsi) + " says scaled neither true nor false";
        return std::nullopt;
    }
    // A report without "scaled" is taken as unscaled, like one that says false.
    if (scaled != report.end() && scaled->get<bool>()) {
        const std::optional<double> lat = NumberOf(report, "lat");
        const std::optional<double> lon = NumberOf(report, "lon");
        if (!lat || !lon) {
            problem = "malformed: MMSI " + std::to_string(mmsi) + " at a position of no number";
            return std::nullopt;
        }
        latitude = *lat;
        longitude = *lon;
    } else {
        const std::optional<long long> lat = Integer(report, "lat", libgpsLat);
        const std::optional<long long> lon = Integer(report, "lon", libgpsLon);
        if (!lat || !lon) {
            problem = "malformed: MMSI " + std::to_string(mmsi)
                      + " at an unscaled position that is not in whole 1/10000 minutes";
            return std::nullopt;
        }
        // The divisor turns 1/10000 minutes into degrees, 600000 to the degree: 31200000 becomes
        // 52.
        latitude = double(*lat) / AIS_LATLON_DIV;
        longitude = double(*lon) / AIS_LATLON_DIV;
    }
    // 91 and 181 degrees say that the report carries no position.
    if (latitude == 91 || longitude == 181)
        return std::nullopt;
    // Must follow the test for 91 and 181, or a vessel that merely has no position would be
    // reported as malformed.
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) {
        problem = "malformed: MMSI " + std::to_string(mmsi)
                  + " at a position outside the earth's coordinates";
        return std::nullopt;
    }
    TargetFix fix{"mmsi:" + std::to_string(mmsi), "", latitude, longitude, {}, {}, {}, {}, false};
    // Unscaled, speed and course are in tenths; 102.3 knots, 360 and 511 degrees: none.
    const bool tenths = !(scaled != report.end() && scaled->get<bool>());
    // Limit and divisor change together: 123 unscaled and 12.3 scaled both give 12.3 knots.
    fix.speed = Measured(report, "speed", tenths ? 10 : 1, tenths ? 1023 : 102.3);
    fix.course = Measured(report, "course", tenths ? 10 : 1, tenths ? 3600 : 360);
    // Heading is in whole degrees in both forms, so it is not divided; 511, for none, falls to the
    // limit.
    fix.heading = Measured(report, "heading", 1, 360);
    std::string label = std::to_string(mmsi);
    if (const auto known = m_vessels.find(mmsi); known != m_vessels.end()) {
        fix.name = known->second.name;
        fix.shipType = known->second.shipType;
        // The entry may hold a ship type alone; the MMSI then remains the label.
        if (!known->second.label.empty())
            label = known->second.label;
    }
    std::optional<Position> frame =
        Framed(fix, std::move(label), m_labels.aisCategory, "AIS", problem);
    if (!frame)
        return std::nullopt;
    // The record goes under the MMSI identity, not the label, so it stays the same target when a
    // name arrives and the frame's label changes from digits to that name.
    return GpsdTarget{std::move(*frame), Position{fix.identity, TargetRecordLine(fix)}, {}};
}
