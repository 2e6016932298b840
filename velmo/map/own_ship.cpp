/*
 * Keeps the own ship's track and draws its symbol. AddOwnTrackPoint treats the newest point as
 * provisional: it always shows where the ship is, and only when the next one comes is it decided
 * whether it stays. Positions and times lie in two deques that must change together, index for
 * index.
 */
#include "velmo/map/own_ship.h"

#include "velmo/map/map_markers.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

constexpr double kMetresPerDegree = 1852.0 * 60;

// Near enough for steps of metres: the Earth taken as flat between two close places.
double MetresBetween(const QPointF& one, const QPointF& other)
{
    const double latitude = (one.y() + other.y()) / 2 * std::numbers::pi / 180;
    // The remainder takes the short way over the 180° meridian: from 179.9999 to -179.9999 is
    // 0.0002 degrees, not nearly 360.
    const double east = std::remainder(other.x() - one.x(), 360) * std::cos(latitude);
    return std::hypot(east, other.y() - one.y()) * kMetresPerDegree;
}

}  // namespace

void AddOwnTrackPoint(Marker& marker, const QPointF& place, const QDateTime& time)
{
    std::deque<QPointF>& track = marker.track;
    std::deque<QDateTime>& times = marker.trackTimes;
    const std::size_t count = track.size();
    if (count >= 2) {
        // The last point is measured against the one before it, not against the new place: 3 m and
        // 20 s on, it is dropped; 61 s on, it stays even if the ship lay still.
        const std::size_t kept = count - 2;
        const bool far = MetresBetween(track[kept], track.back()) > kOwnTrackStepMetres;
        const bool late = times[kept].secsTo(times.back()) >= kOwnTrackStepSeconds;
        if (!far && !late) {
            track.pop_back();
            times.pop_back();
        }
    }
    if (track.size() >= kOwnTrackLength) {
        // Moves the survivors forward in place; the first point always stays. Of 10000 points, the
        // odd ones below 5000 go, which leaves 7500.
        const std::size_t older = track.size() / 2;
        std::size_t to = 1;
        for (std::size_t from = 1; from < track.size(); ++from) {
            if (from < older && from % 2 == 1)
                continue;
            track[to] = track[from];
            times[to] = times[from];
            ++to;
        }
        track.resize(to);
        times.resize(to);
    }
    track.push_back(place);
    times.push_back(time);
}

void DrawOwnShip(QPainter& painter, const QPointF& centre, double radius)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    const double outer = radius * 1.6;
    // A white halo keeps the rings readable over land, grid and tracks.
    painter.setPen(QPen(Qt::white, 4));
    painter.drawEllipse(centre, outer, outer);
    painter.setPen(QPen(kOwnShipColour, 2));
    painter.drawEllipse(centre, outer, outer);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(kOwnShipColour);
    painter.drawEllipse(centre, radius * 0.6, radius * 0.6);
    painter.restore();
}
