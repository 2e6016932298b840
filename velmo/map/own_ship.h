#pragma once
// The own ship, the target of the latest record marked as its sender's own: a symbol of its own,
// two rings round a dot, unlike every category's, and a track of hours, thinned as it grows,
// where another target keeps its last MarkerSet::kTrackLength positions.

#include <QColor>
#include <QDateTime>
#include <QPointF>

#include <cstddef>

class QPainter;
struct Marker;

// A point of the own ship's track is kept when it lies this far from the one kept before it, or
// this long after it; the places between are dropped as each new one comes.
inline constexpr double kOwnTrackStepMetres = 10;
inline constexpr qint64 kOwnTrackStepSeconds = 60;
// At this many points, every second one of the older half goes: the track keeps its hours, the
// old part coarser.
inline constexpr std::size_t kOwnTrackLength = 10000;

inline const QColor kOwnShipColour(0xee, 0x77, 0x33);

// The own ship at place, received at time: the last point of its track, the point before it kept
// or dropped by the rules above.
void AddOwnTrackPoint(Marker& marker, const QPointF& place, const QDateTime& time);

// radius: a category symbol's, which the outer ring encloses.
void DrawOwnShip(QPainter& painter, const QPointF& centre, double radius);
