#pragma once
// A target record: Velmo's own addition to its DDE interface beside the position frame. One
// record is one line of fields `key=value` separated by `;`, such as
//   id=mmsi:244710041;lat=51.95;lon=4.05;name=ANNA;sog=12.5
// Keys are read without regard to case and blanks around keys and values are dropped; a value
// writes `;`, `%`, a line break or any other byte as `%` and two hex digits. Unknown keys are
// ignored, so that a newer client may send more. docs/target-records.md holds the format.

#include "frame/target_value.h"

#include <QDateTime>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kTargetFormatVersion = 1;
// The longest text of a field once its escapes are read.
inline constexpr std::size_t kMaxTargetTextBytes = 64;

struct TargetRecord {
    std::string identity;  // any client's key, such as "mmsi:244710041"
    double latitude = 0, longitude = 0;
    std::string name;                              // empty when not known
    std::optional<double> course, speed, heading;  // over ground in degrees, knots; degrees
    std::string type, status, category;            // empty when not given
    QDateTime fixTime;  // of the fix, as the client gave it; invalid when not given
    bool ownShip = false;
};

// What a record line said: the record when Velmo shows it, else the reason; the position as read
// also when the record is refused, for the log.
struct TargetRecordCheck {
    std::optional<TargetRecord> record;
    std::string reason;
    std::optional<double> latitude, longitude;
};

TargetRecordCheck ReadTargetRecord(std::string_view line);

// One line of a batch, numbered from 1 over every line.
struct TargetBatchLine {
    std::size_t number;
    std::string_view text;
};

// The lines of a poke's data up to its first NUL that hold anything but blanks, a CR before
// each line feed dropped.
std::vector<TargetBatchLine> SplitTargetBatch(std::string_view data);

// The answer to item "TargetFormat": "version=1;fields=id,lat,lon,...".
std::string TargetFormatText();
