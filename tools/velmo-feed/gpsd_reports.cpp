#include "tools/velmo-feed/gpsd_reports.h"

#include "frame/position_frame.h"
#include "frame/text_helpers.h"
#include "tools/common/command_line.h"
#include "tools/common/wire_text.h"

#include <gps.h>

#include <cmath>

namespace {

// A frame's label holds 20 bytes, as many as an AIS name has characters: none is cut.
static_assert(AIS_SHIPNAME_MAXLEN <= 20);

std::optional<Position> Framed(double lat, double lon, std::string label,
                               const std::string& category, const char* tag, std::string& problem)
{
    std::optional<std::string> frame = BuildPositionFrame(lat, lon, label, category, tag);
    if (!frame) {
        problem = "refused by the frame builder";
        return std::nullopt;
    }
    return Position{std::move(label), std::move(*frame)};
}

// The vessel's label from its AIS name: outer blanks dropped, inner ones "_"; nothing while the
// name is empty.
std::optional<std::string> LabelOfName(const char* name)
{
    std::string error;
    std::optional<std::string> wire = Utf8ToWire(name, error);
    if (!wire)
        return std::nullopt;
    TrimBlanks(*wire);
    ReplaceChar(*wire, ' ', '_');
    if (wire->empty())
        return std::nullopt;
    return wire;
}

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
        if (close == std::string_view::npos || (close + 1 < text.size() && text[close + 1] != ':'))
            return std::nullopt;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size())
            port = text.substr(close + 2);
    } else if (const std::size_t colon = text.find(':');
               colon != std::string_view::npos
               && text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || (port && !ParseCount(*port, 1, 65535)))
        return std::nullopt;
    address.host = host;
    if (port)
        address.port = *port;
    return address;
}

std::optional<Position> GpsdReports::take(std::string_view line, const gps_data_t& data,
                                          std::string& problem)
{
    problem.clear();
    if (line.starts_with(R"({"class":"TPV")")) {
        if ((data.set & LATLON_SET) == 0 || data.fix.mode < MODE_2D)
            return std::nullopt;
        const double lat = data.fix.latitude, lon = data.fix.longitude;
        if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90
            || std::fabs(lon) > 180) {
            problem = "malformed: a fix outside the earth's coordinates";
            return std::nullopt;
        }
        return Framed(lat, lon, m_labels.label, m_labels.category, "GPS", problem);
    }
    if (!line.starts_with(R"({"class":"AIS")") || (data.set & AIS_SET) == 0)
        return std::nullopt;
    const ais_t& ais = data.ais;
    switch (ais.type) {
    case 1:
    case 2:
    case 3:
        return vessel(ais.mmsi, ais.type1.lat, ais.type1.lon, problem);
    case 18:
        return vessel(ais.mmsi, ais.type18.lat, ais.type18.lon, problem);
    case 19:
        return vessel(ais.mmsi, ais.type19.lat, ais.type19.lon, problem);
    case 5:
        if (const std::optional<std::string> name = LabelOfName(ais.type5.shipname))
            m_names[ais.mmsi] = *name;
        return std::nullopt;
    case 24:
        if (const std::optional<std::string> name = LabelOfName(ais.type24.shipname))
            m_names[ais.mmsi] = *name;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<Position> GpsdReports::vessel(unsigned mmsi, int lat, int lon, std::string& problem)
{
    // 91 and 181 degrees say that the report carries no position.
    if (lat == AIS_LAT_NOT_AVAILABLE || lon == AIS_LON_NOT_AVAILABLE)
        return std::nullopt;
    const double latitude = lat / AIS_LATLON_DIV, longitude = lon / AIS_LATLON_DIV;
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) {
        problem = "malformed: MMSI " + std::to_string(mmsi)
                  + " at a position outside the earth's coordinates";
        return std::nullopt;
    }
    const auto name = m_names.find(mmsi);
    return Framed(latitude, longitude, name != m_names.end() ? name->second : std::to_string(mmsi),
                  m_labels.aisCategory, "AIS", problem);
}
