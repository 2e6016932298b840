#pragma once
// A target's age, counted from when Velmo last received its position (a replayed recording's
// fix times may be years old): a target silent for a while fades, later it is marked lost, and
// later still it goes. The limits are settings, with the defaults of the displays that users
// know: lost after ten minutes.

#include "velmo/map/category_names.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QSettings;

// Velmo's clock, which tests drive.
using MapClock = std::function<QDateTime()>;

struct TargetAgeLimits {
    qint64 fadeAfterSeconds = 3 * 60;
    qint64 lostAfterSeconds = 10 * 60;
    qint64 removedAfterSeconds = 30 * 60;
    // A track's points fade over this time and are not drawn when older.
    qint64 trackSeconds = 30 * 60;
    // The own ship's track, of hours.
    qint64 ownTrackSeconds = 6 * 3600;
};

// What the map shows of targets besides their positions.
struct TargetDisplaySettings {
    double vectorMinutes = 6;  // the length of course-over-ground vectors
    TargetAgeLimits ages;
    CategoryNames categories;  // the legend's words
};

// The settings under "targets/" (vectorMinutes, fadeAfterSeconds, lostAfterSeconds,
// removedAfterSeconds, trackSeconds, ownTrackSeconds, and the categories' names); a value that is
// missing or not a number at least 0 keeps its default, and each limit is at least the one before
// it.
TargetDisplaySettings ReadTargetDisplaySettings(const QSettings& settings);

enum class TargetState { Live, Fading, Lost };

TargetState StateAtAge(qint64 ageSeconds, const TargetAgeLimits& limits);

// "42 s", "3 min 05 s", "2 h 04 min".
QString AgeText(qint64 ageSeconds);
