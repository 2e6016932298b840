#pragma once
// Target records as velmo-feed writes them (docs/target-records.md): one line of `key=value`
// fields a target, many lines in one poke of item "Targets".

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class LatestPerLabel;

struct TargetFix {
    std::string identity, name;  // Windows-1252; the name empty while not known
    double latitude = 0, longitude = 0;
    std::optional<double> course, speed, heading;  // over ground in degrees, knots; degrees
    std::optional<int> shipType;                   // AIS's, 1 to 255
    bool ownShip = false;
};

// id, lat, lon and what else the fix knows: name, cog, sog, heading, type with its category,
// own=1 for the own ship.
std::string TargetRecordLine(const TargetFix& fix);

// The category in words of an AIS ship type: 30 fishing, 31-32 towing, 36 sailing, 37 pleasure,
// 40-49 high speed, 50 pilot, 51 search and rescue, 52 tug, 60-69 passenger, 70-79 cargo,
// 80-89 tanker, any other "other".
const char* ShipTypeCategory(int shipType);

// The records that one poke carries: lines joined by LF, the keys they were waiting under.
struct TargetBatch {
    std::string data;
    std::vector<std::string> keys;
};

// As many of the records that wait as fit in maxBytes, longest waiting first, taken and marked
// in flight; nothing when none waits. A record longer than maxBytes goes alone.
std::optional<TargetBatch> TakeTargetBatch(LatestPerLabel& waiting, std::size_t maxBytes);
