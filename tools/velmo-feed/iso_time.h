#pragma once
// A CSV's time column as an ISO 8601 date and time: YYYY-MM-DD, then optionally T (or a blank)
// and hh:mm[:ss[.fraction]] (a comma for the point too; 24:00 the next day's start), then
// optionally Z or an offset ±hh[[:]mm]; without one, local time. The fraction counts to the
// millisecond, further digits dropped.

#include <optional>
#include <string_view>

// Seconds since 1970-01-01T00:00:00Z, or nothing for another text or a date that does not exist.
std::optional<double> IsoSeconds(std::string_view text);
