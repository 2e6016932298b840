/*
 * Paints map layers over a background: the grid, the named parallels, tracks, and arrows for
 * points beyond the edge. Grid, parallels and tracks go from degrees to pixels through the
 * MapFrame they are given, so layers line up only when they share one frame. The functions leave
 * their pen, brush or font set on the caller's painter and do not clip to the area; a caller that
 * needs either must see to it.
 */
#include "velmo/map_layers.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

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
// DrawReferenceLines pairs this table by index with the result of ParallelNames, which therefore
// has to keep its order and length.
const Parallel kParallels[] = {{kPolarCircle, "Arctic Circle"},
                               {kTropic, "Tropic of Cancer"},
                               {-kTropic, "Tropic of Capricorn"},
                               {-kPolarCircle, "Antarctic Circle"}};

QFont smallFont(const QFont& font)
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
    // The text becomes an outline so that it can be stroked: the wide white stroke goes first and
    // the fill then covers the half of it that lies inside the letters.
    path.addText(baseline, painter.font(), text);
    painter.strokePath(
        path, QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, colour);
}

void DrawGrid(QPainter& painter, const MapFrame& frame, const Graticule& graticule)
{
    const QRectF& area = frame.area;
    painter.setPen(QPen(kGrid, 1));
    for (const double longitude : graticule.longitudes) {
        // Only x is used, and it does not depend on the latitude, so 0 will do.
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
    const QFontMetricsF metrics(smallFont(font));
    std::vector<AxisLabel> names;
    for (const Parallel& parallel : kParallels) {
        const QString name = QString::fromLatin1(parallel.name);
        // The name ends 4 pixels short of the right edge, with its baseline 3 pixels above its
        // parallel; the box below starts one ascent above that baseline.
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
    // This has to come before the font is changed below: ParallelNames shrinks the font it is
    // given, and shrinking twice would measure the names at 0.64 of the size.
    const std::vector<AxisLabel> names = ParallelNames(frame, painter.font());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double y = frame.toPixel(kParallels[i].latitude, 0).y();
        painter.setPen(QPen(kReference, 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    painter.setFont(smallFont(painter.font()));
    // The names follow after all the lines, so that no line is drawn over them.
    for (const AxisLabel& name : names)
        DrawHaloText(painter, name.baseline, name.text, kReference);
}

void DrawTrack(QPainter& painter, const MapFrame& frame, const Marker& marker, const QColor& colour)
{
    const std::size_t count = marker.track.size();
    if (count < 2)
        return;
    for (int shade = 0; shade < kTrackShades; ++shade) {
        // Splits the count - 1 steps into five runs, each starting at the point where the last one
        // ended, so that the line has no gaps. With 3 points the bounds are 0, 0, 0, 1, 1, 2: only
        // the runs 0 to 1 and 1 to 2 are drawn.
        const std::size_t from = (count - 1) * std::size_t(shade) / kTrackShades;
        const std::size_t to = (count - 1) * std::size_t(shade + 1) / kTrackShades;
        if (from == to)
            continue;
        QColor faded = colour;
        // The alpha climbs through 84, 118, 152, 186 and 220 towards the end of the track.
        faded.setAlpha(50 + 170 * (shade + 1) / kTrackShades);
        painter.setPen(QPen(faded, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF line;
        for (std::size_t i = from; i <= to; ++i) {
            const QPointF& place = marker.track[i];
            // A step of more than 180 degrees, as from 179 to -179, is taken as crossing the 180th
            // meridian: the line breaks there instead of running across the whole map. The isEmpty
            // test comes first and also keeps i - 1 from being formed at i = 0.
            if (!line.isEmpty() && std::abs(place.x() - marker.track[i - 1].x()) > 180) {
                painter.drawPolyline(line);
                line.clear();
            }
            line << frame.toPixel(place.y(), place.x());
        }
        painter.drawPolyline(line);
    }
}

void DrawEdgeArrow(QPainter& painter, const QRectF& area, const QPointF& point,
                   const QColor& colour)
{
    const QRectF inside = area.adjusted(10, 10, -10, -10);
    const QPointF centre = inside.center();
    const QPointF direction = point - centre;
    // The factor that brings the point back to the border along its line from the centre. With a
    // half size of 100 by 50 and a direction of (400, 50) it is min(0.25, 1), so the tip lies at
    // (100, 12.5) from the centre. An axis without movement sets no limit, hence 1e9.
    const double scale =
        std::min(std::abs(direction.x()) > 0 ? inside.width() / 2 / std::abs(direction.x()) : 1e9,
                 std::abs(direction.y()) > 0 ? inside.height() / 2 / std::abs(direction.y()) : 1e9);
    // The cap at 1 leaves a point that is already inside where it is.
    const QPointF tip = centre + direction * std::min(1.0, scale);
    const double angle = std::atan2(direction.y(), direction.x());
    const auto at = [&](double length, double turn) {
        // Steps back from the tip, turned by some angle; 0.45 radians to either side gives the two
        // rear corners.
        return tip - QPointF(std::cos(angle + turn), std::sin(angle + turn)) * length;
    };
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF{tip, at(10, 0.45), at(10, -0.45)});
}
