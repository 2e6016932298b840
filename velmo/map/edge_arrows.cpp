/*
 * Finds where the line from the map's centre to a marker off the view meets the edge, and draws an
 * arrow there. MergeEdgeArrows takes each marker's side from EdgeTowards and its tip and angle
 * from EdgeArrowTowards, gathers the tips in cells along that side and averages each cell into one
 * arrow. DrawMergedEdgeArrow paints the result and adds the count.
 */
#include "velmo/map/edge_arrows.h"

#include "velmo/map/map_layers.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

const QColor kMixedColour(0x6b, 0x78, 0x85);
const QColor kCountText(0x26, 0x32, 0x38);
constexpr double kArrowLength = 12;
constexpr double kArrowSpread = 0.35;  // radians either side of its axis
constexpr double kArrowInset = 10;     // of its tip from the area's edge

struct ArrowSum {
    QPointF tips;
    QPointF directions;  // of unit length each
    std::size_t count = 0;
    QColor colour;
    bool mixed = false;
};

}  // namespace

EdgeArrow EdgeArrowTowards(const QRectF& area, const QPointF& point)
{
    const QRectF inside = area.adjusted(kArrowInset, kArrowInset, -kArrowInset, -kArrowInset);
    const QPointF centre = inside.center();
    const QPointF direction = point - centre;
    // The share of the way at which the line meets the inset rectangle; 1e9 keeps an axis without
    // movement from deciding. With an inset of 200 by 100 and a point 400 right and 100 below the
    // centre, the shares are 0.25 and 0.5, so the tip is 100 right and 25 below.
    const double scale =
        std::min(std::abs(direction.x()) > 0 ? inside.width() / 2 / std::abs(direction.x()) : 1e9,
                 std::abs(direction.y()) > 0 ? inside.height() / 2 / std::abs(direction.y()) : 1e9);
    // The cap of 1 leaves a point that is already inside the inset rectangle at its own place.
    return {centre + direction * std::min(1.0, scale), std::atan2(direction.y(), direction.x())};
}

void DrawEdgeArrow(QPainter& painter, const EdgeArrow& arrow, const QColor& colour)
{
    const auto back = [&](double turn) {
        return arrow.tip
               - QPointF(std::cos(arrow.angle + turn), std::sin(arrow.angle + turn)) * kArrowLength;
    };
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF{arrow.tip, back(kArrowSpread), back(-kArrowSpread)});
}

MapEdge EdgeTowards(const QRectF& area, const QPointF& point)
{
    const QPointF direction = point - area.center();
    // The side that the line reaches first, in halves of the area's width and height.
    if (std::abs(direction.x()) * area.height() >= std::abs(direction.y()) * area.width())
        return direction.x() >= 0 ? MapEdge::East : MapEdge::West;
    // In an area of 200 by 100, an offset of 90 right and 60 down compares 9000 with 12000, so the
    // line leaves through the south although it runs further east.
    return direction.y() >= 0 ? MapEdge::South : MapEdge::North;
}

std::vector<MergedEdgeArrow>
MergeEdgeArrows(const QRectF& area, const std::vector<OffViewMarker>& markers, double spacing)
{
    // The ordered key gives the result its order: by MapEdge's enumerators, then by cell.
    std::map<std::pair<MapEdge, long long>, ArrowSum> sums;
    for (const OffViewMarker& marker : markers) {
        const MapEdge edge = EdgeTowards(area, marker.place);
        const EdgeArrow arrow = EdgeArrowTowards(area, marker.place);
        const double along = edge == MapEdge::North || edge == MapEdge::South
                                 ? arrow.tip.x() - area.left()
                                 : arrow.tip.y() - area.top();
        // Cells are fixed stretches counted from the area's left or top: at a spacing of 56, tips
        // at 60 and 110 both fall in cell 1.
        ArrowSum& sum = sums[{edge, std::llround(std::floor(along / spacing))}];
        // Set before the comparison below, so that the empty colour of a new sum does not count as
        // a second colour.
        if (sum.count == 0)
            sum.colour = marker.colour;
        sum.mixed = sum.mixed || sum.colour != marker.colour;
        sum.tips += arrow.tip;
        // Vectors are summed because angles wrap: the plain mean of 179 and -179 degrees would be
        // 0, the opposite way.
        sum.directions += QPointF(std::cos(arrow.angle), std::sin(arrow.angle));
        ++sum.count;
    }
    std::vector<MergedEdgeArrow> merged;
    merged.reserve(sums.size());
    for (const auto& [place, sum] : sums) {
        // Directions that cancel out (markers on both sides of a corner) point from the centre.
        const QPointF tip = sum.tips / double(sum.count);
        const QPointF direction =
            sum.directions.manhattanLength() > 1e-9 ? sum.directions : tip - area.center();
        merged.push_back({place.first,
                          {tip, std::atan2(direction.y(), direction.x())},
                          sum.count,
                          sum.mixed ? kMixedColour : sum.colour});
    }
    return merged;
}

void DrawMergedEdgeArrow(QPainter& painter, const MergedEdgeArrow& arrow)
{
    DrawEdgeArrow(painter, arrow.arrow, arrow.colour);
    if (arrow.count < 2)
        return;
    const QString count = QString::number(arrow.count);
    const QFontMetricsF metrics(painter.font());
    const QSizeF size(metrics.horizontalAdvance(count), metrics.capHeight());
    // Behind the arrow, towards the area's centre, as far as the text's half diagonal.
    const QPointF back(std::cos(arrow.arrow.angle), std::sin(arrow.arrow.angle));
    // Half the diagonal keeps the text clear of the arrow at any angle: a text of 12 by 9 adds 7.5
    // to the 15 pixels.
    const double reach = kArrowLength + 3 + std::hypot(size.width(), size.height()) / 2;
    const QPointF centre = arrow.arrow.tip - back * reach;
    DrawHaloText(painter, centre + QPointF(-size.width() / 2, size.height() / 2), count,
                 kCountText);
}
