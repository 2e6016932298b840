/*
 * Paints the lines and texts that lie over the land, placing them from degrees to pixels through a
 * MapFrame. The Draw functions paint at once, while TrackStrokes works in two stages: add is
 * called for each marker and gathers its track into m_paths by faded colour, then draw strokes
 * each path. TrackStrokes keeps its own copy of the frame, so another view needs a new object.
 */
#include "velmo/map/map_layers.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kTropic = 23.4367;
constexpr double kPolarCircle = 66.5633;
constexpr int kTrackShades = 5;

const QColor kGrid(0x4f, 0x6d, 0x8c, 60);
const QColor kReference(0x4f, 0x6d, 0x8c);

struct Parallel {
    double latitude;
    const char* name;
};
const Parallel kParallels[] = {{kPolarCircle, "Arctic Circle"},
                               {kTropic, "Tropic of Cancer"},
                               {-kTropic, "Tropic of Capricorn"},
                               {-kPolarCircle, "Antarctic Circle"}};

QFont SmallFont(const QFont& font)
{
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.8);
    return small;
}

}  // namespace

void DrawHaloText(QPainter& painter, const QPointF& baseline, const QString& text,
                  const QColor& colour)
{
    QPainterPath path;
    path.addText(baseline, painter.font(), text);
    // The stroke goes first: half of its 3 pixels lies inside the glyphs and is covered by the
    // fill, which leaves a rim of 1.5 pixels.
    painter.strokePath(
        path, QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, colour);
}

void DrawGrid(QPainter& painter, const MapFrame& frame, const Graticule& graticule)
{
    const QRectF& area = frame.area;
    painter.setPen(QPen(kGrid, 1));
    for (const double longitude : graticule.longitudes) {
        const double x = frame.toPixel(0, longitude).x();
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (const double latitude : graticule.latitudes) {
        const double y = frame.toPixel(latitude, 0).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
}

std::vector<AxisLabel> ParallelNames(const MapFrame& frame, const QFont& font)
{
    const QFontMetricsF metrics(SmallFont(font));
    std::vector<AxisLabel> names;
    for (const Parallel& parallel : kParallels) {
        const QString name = QString::fromLatin1(parallel.name);
        const QPointF baseline(frame.area.right() - metrics.horizontalAdvance(name) - 4,
                               frame.toPixel(parallel.latitude, 0).y() - 3);
        names.push_back({name,
                         QRectF(baseline.x(), baseline.y() - metrics.ascent(),
                                metrics.horizontalAdvance(name), metrics.height()),
                         baseline});
    }
    return names;
}

void DrawReferenceLines(QPainter& painter, const MapFrame& frame)
{
    const QRectF& area = frame.area;
    painter.setPen(QPen(kReference, 1.2));
    const QPointF centre = frame.toPixel(0, 0);
    painter.drawLine(QPointF(area.left(), centre.y()), QPointF(area.right(), centre.y()));
    painter.drawLine(QPointF(centre.x(), area.top()), QPointF(centre.x(), area.bottom()));
    // Taken before the painter's font is made small: ParallelNames scales the font it is given,
    // and scaling twice would measure the names at 0.64 of the size.
    const std::vector<AxisLabel> names = ParallelNames(frame, painter.font());
    // ParallelNames keeps the order of kParallels with one name for each, so i means the same
    // parallel in both.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double y = frame.toPixel(kParallels[i].latitude, 0).y();
        painter.setPen(QPen(kReference, 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    // The names follow after all the lines, so that no line crosses them. The painter is left with
    // the small font and the dashed pen.
    painter.setFont(SmallFont(painter.font()));
    for (const AxisLabel& name : names)
        DrawHaloText(painter, name.baseline, name.text, kReference);
}

TrackStrokes::TrackStrokes(const MapFrame& frame, qreal devicePixelRatio)
    : m_frame(frame), m_ratio(devicePixelRatio)
{ }

// The marker needs an entry in trackTimes for each point of its track, as both are read with the
// same index.
void TrackStrokes::add(const Marker& marker, const QColor& colour, double hiddenWithin,
                       const QDateTime& now, qint64 trackSeconds)
{
    const MapFrame& frame = m_frame;
    const std::size_t count = marker.track.size();
    if (count < 2)
        return;
    // First its extent, in degrees: most tracks are off the view or under their marker.
    double west = marker.longitude(), east = west, south = marker.latitude(), north = south;
    for (const QPointF& place : marker.track) {
        west = std::min(west, place.x());
        east = std::max(east, place.x());
        south = std::min(south, place.y());
        north = std::max(north, place.y());
    }
    const double scale = frame.pixelsPerDegree();
    const QPointF newest = frame.toPixel(marker.latitude(), marker.longitude());
    const QRectF extent(frame.toPixel(north, west), frame.toPixel(south, east));
    // The furthest that the extent reaches from the marker on any side. The extent includes the
    // marker's own place, so none of the four distances is negative.
    const double reach = std::max({newest.x() - extent.left(), extent.right() - newest.x(),
                                   newest.y() - extent.top(), extent.bottom() - newest.y()});
    // The margin of 2 pixels gives an area to a track along one meridian or parallel, whose extent
    // has no width or height and would not intersect anything.
    if (reach <= hiddenWithin || !extent.adjusted(-2, -2, 2, 2).intersects(frame.area))
        return;
    // In pixels, decimated to the device's pixel grid: a point that falls on the pixel
    // of the one before, in the same shade, adds nothing to the line.
    const qreal grid = m_ratio * scale;
    const double left = frame.area.left(), top = frame.area.top();
    QPolygonF line;
    QPainterPath* path = nullptr;  // of the shade, set at the first point drawn
    const auto flush = [&] {
        if (line.size() > 1)
            path->addPolygon(line);
        line.clear();
    };
    QPoint lastCell;
    int shade = -1;
    for (std::size_t i = 0; i < count; ++i) {
        // By the point's age: the newest darkest, the oldest faint, none older than the span.
        const qint64 age = marker.trackTimes[i].secsTo(now);
        if (age > trackSeconds)
            continue;
        // With a span of 3600 seconds, an age of 0 gives shade 4, 1800 gives 2 and 3600 gives 0. A
        // time later than now is held at the darkest shade, and the divisor of at least 1 allows
        // for a span of zero.
        const int pointShade =
            kTrackShades - 1
            - int(std::clamp<qint64>(age * kTrackShades / std::max<qint64>(1, trackSeconds), 0,
                                     kTrackShades - 1));
        const QPointF& place = marker.track[i];
        const QPoint cell(int(std::lround((place.x() - frame.west) * grid)),
                          int(std::lround((frame.north - place.y()) * grid)));
        // A step from 179.9 to -179.9 differs by 359.8 degrees, so it counts as a crossing of the
        // 180th meridian.
        const bool jump = i > 0 && std::abs(place.x() - marker.track[i - 1].x()) > 180;
        // Until a path is set, lastCell holds no drawn point and must not be compared.
        if (path && cell == lastCell && !jump && pointShade == shade)
            continue;
        lastCell = cell;
        const QPointF pixel(left + (place.x() - frame.west) * scale,
                            top + (frame.north - place.y()) * scale);
        // Before the change of shade, so that the line is empty there and no joint is carried
        // across the map.
        if (jump)
            flush();
        if (pointShade != shade) {
            // The next shade begins where the last ended.
            const std::optional<QPointF> joint =
                line.empty() ? std::nullopt : std::optional<QPointF>(line.back());
            // At the first point path is still null, but the line is empty then and flush does not
            // touch it.
            flush();
            if (joint)
                line << *joint;
            shade = pointShade;
            QColor faded = colour;
            // Alpha runs from 84 for shade 0 to 220 for shade 4.
            faded.setAlpha(50 + 170 * (shade + 1) / kTrackShades);
            // Tracks of the same colour and shade share a path. The pointer stays valid while
            // other shades are added, because an unordered_map does not move its elements.
            path = &m_paths[faded.rgba()];
        }
        line << pixel;
    }
    if (path)
        flush();
}

void TrackStrokes::draw(QPainter& painter) const
{
    std::vector<std::pair<QRgb, const QPainterPath*>> byShade;
    for (const auto& [colour, path] : m_paths)
        byShade.emplace_back(colour, &path);
    // The map has no order of its own. Sorting by alpha and then by the whole colour also keeps
    // the overlap of equally faint tracks the same from one drawing to the next.
    std::sort(byShade.begin(), byShade.end(), [](const auto& one, const auto& other) {
        return std::make_pair(qAlpha(one.first), one.first)
               < std::make_pair(qAlpha(other.first), other.first);
    });
    for (const auto& [colour, path] : byShade) {
        QPen pen(QColor::fromRgba(colour), 1);
        pen.setCosmetic(true);
        painter.strokePath(*path, pen);
    }
}
