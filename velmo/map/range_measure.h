#pragma once
// What the map measures with: ranges and bearings along great circles, the length of a scale
// bar and the spacing of range rings, each a round length for the view's scale. The map is
// equirectangular: a pixel spans the same degrees of latitude everywhere, but a degree of
// longitude shrinks with the cosine of the latitude, so an east-west length holds at one
// latitude only; the scale bar's is that of the view's centre.

#include "velmo/map/map_projection.h"

#include <QPointF>
#include <QString>

#include <optional>

// The mean radius of the earth in nautical miles (6,371,008.8 m, 1,852 m a mile).
constexpr double kEarthRadiusMiles = 6371008.8 / 1852;
constexpr double kMetresPerMile = 1852;

struct RangeBearing {
    double range;    // nautical miles, along the great circle
    double bearing;  // degrees true from the first place, [0, 360)
};
RangeBearing RangeAndBearing(double fromLatitude, double fromLongitude, double toLatitude,
                             double toLongitude);

// Where a great circle that leaves a place at a true bearing is after range nautical miles;
// x longitude in [-180, 180), y latitude.
QPointF DestinationPoint(double latitude, double longitude, double bearing, double range);

// The largest of 1, 2 and 5 times a power of ten that is at most limit (> 0).
double RoundLengthAtMost(double limit);

// How many nautical miles one pixel of the frame spans east-west at a latitude.
double MilesPerPixel(const MapFrame& frame, double latitude);

// The two bars of a scale bar, each a round length of its unit, at most maxPixels long, for the
// latitude of the frame's centre; none for a frame of no size.
struct ScaleBar {
    double miles, milesPixels;
    double metres, metresPixels;
    double latitude;
};
std::optional<ScaleBar> ScaleBarFor(const MapFrame& frame, double maxPixels);

// Range rings: a round spacing that puts three to seven rings between the centre of the view
// and its corners, as many as reach the view's farthest corner from the centre of the rings, at
// most kMaxRings, none of them wider than a quarter of the earth. A map much wider than high
// (or higher than wide) shows the rings that reach across it, not a crowd of them.
struct RangeRings {
    static constexpr int kMaxRings = 12;
    double spacing = 0;  // nautical miles
    int count = 0;
};
RangeRings RangeRingsFor(const MapFrame& frame, double latitude, double longitude);

// "0.25 nmi", "12.3 nmi": the list's and the status bar's range.
QString RangeText(double miles);
// Three figures, as a bearing is said: "045°"; 359.6° is "000°".
QString BearingText(double degrees);
// A round length as a scale bar and a ring name it: "0.02 nmi", "5 nmi", "50 m", "2 km".
QString RoundMilesText(double miles);
QString RoundMetresText(double metres);
