#pragma once
// What velmo-feed makes of gpsd's reports: the receiver's own fix and the AIS vessels around it,
// each as a position frame under a label of its own and as a target record under an identity of
// its own.

#include "tools/velmo-feed/own_fix_merge.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct gps_data_t;

struct GpsdAddress {
    std::string host = "localhost";
    std::string port = "2947";
};

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; empty gives localhost:2947. Nothing for a port
// that is not a number from 1 to 65535, or an empty host.
std::optional<GpsdAddress> ParseGpsdAddress(std::string_view text);

struct GpsdLabels {
    std::string label = "GPS";   // the receiver's, Windows-1252
    std::string category = "_";  // the receiver's
    std::string aisCategory = "_";
};

struct Position {
    std::string label;  // Windows-1252, as in the frame
    std::string frame;
};

// One report both ways: as a frame under its label, and as a record line under its identity
// ("mmsi:NNN") for a vessel, or as the own fix's report, whose record goes once merged with the
// other reports of its fix (own_fix_merge.h).
struct GpsdTarget {
    Position frame;
    std::optional<Position> record;
    std::optional<OwnFixReport> ownFix;
};

class GpsdReports {
public:
    explicit GpsdReports(GpsdLabels labels) : m_labels(std::move(labels)) { }

    // One report as libgps unpacked it from the JSON line: a TPV with at least a 2D fix, or an
    // AIS position report (types 1, 2, 3, 18, 19) with a position, gives a frame and a record;
    // AIS types 5 and 24 name their vessel, and 5, 19 and 24 give its ship type. Anything else
    // gives nothing; problem is set when the report was malformed or refused. Only what gpsd's
    // protocol defines is taken: an MMSI of 30 bits, an AIS position in whole 1/10000 minutes (in
    // degrees with "scaled":true), a fix's lat and lon as numbers on the earth.
    std::optional<GpsdTarget> take(std::string_view line, const gps_data_t& data,
                                   std::string& problem);

private:
    std::optional<GpsdTarget> fix(const nlohmann::json& report, std::string& problem);
    // libgpsLat and libgpsLon: the position as libgps read it.
    std::optional<GpsdTarget> vessel(unsigned mmsi, const nlohmann::json& report, int libgpsLat,
                                     int libgpsLon, std::string& problem);
    void named(unsigned mmsi, const char* name, const nlohmann::json& report);

    struct Vessel {
        std::string label, name;  // once named
        std::optional<int> shipType;
    };
    GpsdLabels m_labels;
    std::map<unsigned, Vessel> m_vessels;  // by MMSI: what static reports told
};
