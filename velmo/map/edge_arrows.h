#pragma once
// The arrows at the map's edges for the markers off the view, merged: along each edge the
// arrows that would lie within a spacing of one another are one arrow with their count, so
// that a fleet beyond an edge is a row of counted arrows, not a bar of arrows on one another.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <vector>

class QPainter;

// Along an edge, arrows closer than this, in pixels, are merged: room for an arrow and its count.
inline constexpr double kEdgeArrowSpacing = 56;

// A marker off the view: an arrow at the edge of the map area, pointing to it.
struct EdgeArrow {
    QPointF tip;
    double angle;  // radians, of the direction from the area's centre to the marker
};
EdgeArrow EdgeArrowTowards(const QRectF& area, const QPointF& point);
// Long and narrow, so that its direction shows.
void DrawEdgeArrow(QPainter& painter, const EdgeArrow& arrow, const QColor& colour);

enum class MapEdge { North, East, South, West };

struct OffViewMarker {
    QPointF place;  // in the widget, outside the area
    QColor colour;  // of its category
};

struct MergedEdgeArrow {
    MapEdge edge;
    EdgeArrow arrow;  // at the mean of its markers' tips, turned to the mean of their directions
    std::size_t count;
    QColor colour;  // its markers' colour when they share one, else a neutral grey
};

// The edge through which the line from the area's centre to the point leaves the area.
MapEdge EdgeTowards(const QRectF& area, const QPointF& point);

// Ordered by edge, then along it: north and south from west to east, east and west from north
// to south.
std::vector<MergedEdgeArrow> MergeEdgeArrows(const QRectF& area,
                                             const std::vector<OffViewMarker>& markers,
                                             double spacing = kEdgeArrowSpacing);

// The arrow, with its count behind it, inside the area, when it stands for more than one.
void DrawMergedEdgeArrow(QPainter& painter, const MergedEdgeArrow& arrow);
