/*
 * Computes ranges, bearings and destinations on a spherical Earth, and from them the scale bar and
 * range rings of a map frame, with their texts. Angles come and go in degrees, lengths in nautical
 * miles unless named metres. RoundLengthAtMost picks the round lengths for both bar and rings, and
 * the Round texts print such lengths without idle decimals.
 */
#include "velmo/map/range_measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double Degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

constexpr double kMilesPerDegree = kEarthRadiusMiles * std::numbers::pi / 180;
constexpr double kQuarterEarthMiles = kEarthRadiusMiles * std::numbers::pi / 2;

// A round length, or a whole number of them, with the decimals it needs: 0.02, 1.5, 5, 2000.
QString RoundNumber(double value)
{
    // Four decimals guarantee a point, which stops the loop before the zeros of a whole number:
    // "2000.0000" ends as "2000".
    QString text = QString::number(value, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

}  // namespace

RangeBearing RangeAndBearing(double fromLatitude, double fromLongitude, double toLatitude,
                             double toLongitude)
{
    const double from = Radians(fromLatitude), to = Radians(toLatitude);
    const double across = Radians(toLongitude - fromLongitude);
    // The haversine form: still exact for places a few metres apart.
    const double half = std::pow(std::sin((to - from) / 2), 2)
                        + std::cos(from) * std::cos(to) * std::pow(std::sin(across / 2), 2);
    // Rounding can lift the root just above 1 for opposite places, where asin would give NaN.
    const double range = 2 * kEarthRadiusMiles * std::asin(std::min(1.0, std::sqrt(half)));
    const double bearing = Degrees(std::atan2(
        std::sin(across) * std::cos(to),
        std::cos(from) * std::sin(to) - std::sin(from) * std::cos(to) * std::cos(across)));
    // atan2 gives -180 to 180; a bearing of -90 becomes 270.
    return {range, std::fmod(bearing + 360, 360)};
}

QPointF DestinationPoint(double latitude, double longitude, double bearing, double range)
{
    const double from = Radians(latitude);
    const double angle = range / kEarthRadiusMiles;
    const double course = Radians(bearing);
    // Clamped for the same reason as in RangeAndBearing: near a pole, rounding may pass 1.
    const double to = std::asin(std::clamp(
        std::sin(from) * std::cos(angle) + std::cos(from) * std::sin(angle) * std::cos(course),
        -1.0, 1.0));
    const double across = std::atan2(std::sin(course) * std::sin(angle) * std::cos(from),
                                     std::cos(angle) - std::sin(from) * std::sin(to));
    // Brings the longitude back into -180 to 180: 179 and 3 more make 182, which becomes -178. The
    // point has longitude as x and latitude as y.
    const double east = std::fmod(longitude + Degrees(across) + 540, 360) - 180;
    return {east, Degrees(to)};
}

double RoundLengthAtMost(double limit)
{
    // The largest of 1, 2 or 5 times a power of ten within the limit, tried from 5 down: 37 gives
    // 20, 0.08 gives 0.05. The limit must be positive and finite, which the callers check or
    // ensure for the logarithm.
    const double power = std::pow(10, std::floor(std::log10(limit)));
    for (const double step : {5, 2})
        if (step * power <= limit)
            return step * power;
    return power;
}

double MilesPerPixel(const MapFrame& frame, double latitude)
{
    // Measured along the parallel, where a degree shrinks with the cosine: at 60° a pixel spans
    // half the miles it does at the equator.
    return kMilesPerDegree * std::cos(Radians(latitude)) / frame.pixelsPerDegree();
}

std::optional<ScaleBar> ScaleBarFor(const MapFrame& frame, double maxPixels)
{
    const double latitude = (frame.north + frame.south) / 2;
    const double perPixel = MilesPerPixel(frame, latitude);
    // Written as a negation so that NaN is refused too.
    if (!(maxPixels * perPixel > 0) || !std::isfinite(maxPixels * perPixel))
        return std::nullopt;
    const double miles = RoundLengthAtMost(maxPixels * perPixel);
    // Rounded apart from the miles, so the two bars differ in length: room for 3 nmi, or 5556 m,
    // gives bars of 2 nmi and 5000 m.
    const double metres = RoundLengthAtMost(maxPixels * perPixel * kMetresPerMile);
    return ScaleBar{miles, miles / perPixel, metres, metres / kMetresPerMile / perPixel, latitude};
}

RangeRings RangeRingsFor(const MapFrame& frame, double latitude, double longitude)
{
    const double centre = (frame.north + frame.south) / 2;
    // Half the view's diagonal, on a flat Earth; a third of it bounds the spacing, so 100 miles
    // give rings every 20.
    const double toCorner =
        std::hypot((frame.east - frame.west) * std::cos(Radians(centre)), frame.north - frame.south)
        * kMilesPerDegree / 2;
    if (!(toCorner > 0))
        return {};
    const double spacing = RoundLengthAtMost(toCorner / 3);
    double farthest = 0;
    for (const double cornerLatitude : {frame.north, frame.south})
        for (const double cornerLongitude : {frame.west, frame.east})
            farthest = std::max(
                farthest,
                RangeAndBearing(latitude, longitude, cornerLatitude, cornerLongitude).range);
    // Enough rings to pass the corner farthest from the own ship, which may itself be off the
    // view: 75 miles at a spacing of 20 need 4. None goes beyond a quarter of the way round the
    // Earth.
    const int reach = int(std::ceil(farthest / spacing));
    const int fit = int(std::floor(kQuarterEarthMiles / spacing));
    return {spacing, std::min({reach, fit, RangeRings::kMaxRings})};
}

QString RangeText(double miles)
{
    return QStringLiteral("%1 nmi").arg(miles, 0, 'f', miles < 10 ? 2 : 1);
}

QString BearingText(double degrees)
{
    // The modulo follows the rounding, so 359.6 reads 000° and not 360°.
    return QStringLiteral("%1°").arg(int(std::lround(degrees)) % 360, 3, 10, QLatin1Char('0'));
}

QString RoundMilesText(double miles)
{
    return QStringLiteral("%1 nmi").arg(RoundNumber(miles));
}

QString RoundMetresText(double metres)
{
    if (metres < 1000)
        return QStringLiteral("%1 m").arg(RoundNumber(metres));
    return QStringLiteral("%1 km").arg(RoundNumber(metres / 1000));
}
