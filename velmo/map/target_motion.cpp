#include "velmo/map/target_motion.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMilesPerDegree = 60;  // a nautical mile is a minute of latitude

// How much longer a degree of longitude is drawn than a mile east there; bounded near the
// poles, where the map shows nothing sensible of a course.
double EastStretch(double latitude)
{
    return 1 / std::max(std::cos(qDegreesToRadians(latitude)), 0.01);
}

}  // namespace

std::optional<QPointF> VectorEnd(const Marker& marker, double minutes)
{
    if (!marker.course || !marker.speed)
        return std::nullopt;
    const double degrees = *marker.speed * minutes / 60 / kMilesPerDegree;
    const double course = qDegreesToRadians(*marker.course);
    return QPointF(marker.longitude() + degrees * std::sin(course) * EastStretch(marker.latitude()),
                   marker.latitude() + degrees * std::cos(course));
}

std::optional<double> SymbolBearing(const Marker& marker)
{
    return marker.heading ? marker.heading : marker.course;
}

double ScreenAngle(double bearing, double latitude)
{
    const double radians = qDegreesToRadians(bearing);
    const double angle =
        qRadiansToDegrees(std::atan2(std::sin(radians) * EastStretch(latitude), std::cos(radians)));
    return angle < 0 ? angle + 360 : angle;
}
