#pragma once
// Where a target is heading: the end of its course-over-ground vector, where it will be after
// a number of minutes at its speed along its course, and the angle its symbol is turned by.

#include "velmo/map/map_markers.h"

#include <QPointF>

#include <optional>

// The vector's end, x longitude and y latitude; none without a course or a speed. Over the few
// miles of a vector the Earth is taken as flat around the target.
std::optional<QPointF> VectorEnd(const Marker& marker, double minutes);

// The bearing the symbol points to, in degrees: the heading, else the course over ground;
// none without either.
std::optional<double> SymbolBearing(const Marker& marker);

// A true bearing at a latitude as the map draws it, in degrees clockwise from the map's up: the
// map stretches east-west distances by one over the latitude's cosine.
double ScreenAngle(double bearing, double latitude);
