#pragma once
// Dense groups of markers drawn as one, with their count. The markers fall into the cells of a
// square grid fixed to the world at the view's scale, not to the widget, so that a pan moves
// every cluster along with the map and never regroups what stays in view; a cell that holds
// enough markers becomes a cluster. One pass over the markers, a hash of the cells: the scene of
// a worldwide picture is built at every change of the view. The selected marker stays a marker
// of its own; at the deepest zoom, where zooming in reveals no more, nothing is clustered.

#include "velmo/map/edge_arrows.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_projection.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QFontMetricsF;
class QPainter;

// A cell's side in pixels: about three markers side by side.
inline constexpr double kClusterCell = 32;
// Two markers in a cell stay apart, each with its label; three or more make a blob.
inline constexpr std::size_t kClusterMinimum = 3;

struct PointClusters {
    // Indices into the points, each cluster in the points' order, the clusters in the order of
    // their first member.
    std::vector<std::vector<std::size_t>> clusters;
    std::vector<std::size_t> singles;  // in the points' order
};

// points: where the markers lie in pixels of the whole world at the view's scale, its north-west
// corner at (0, 0). A cell of at least `minimum` points is a cluster; clusters closer than a cell
// are one, and a point within half a cell of a cluster joins it, so that no disc lies on another
// or on a marker. kept: a point that no cluster takes.
PointClusters ClusterPoints(const std::vector<QPointF>& points, double cell, std::size_t minimum,
                            std::optional<std::size_t> kept = std::nullopt);

struct MarkerCluster {
    QPointF centre;                      // in the widget, the mean of its members' places
    std::vector<const Marker*> members;  // the least recently moved first

    // The members' extent in degrees: x longitude, y latitude.
    QRectF degrees() const;
};

// What the view draws of its markers.
struct MarkerArrangement {
    std::vector<const Marker*> singles;  // in the view, the least recently moved first
    std::vector<MarkerCluster> clusters;
    std::vector<const Marker*> outside;   // off the view, the least recently moved first
    std::vector<MergedEdgeArrow> arrows;  // for those
};

// The colour that the map draws a marker in, for its edge arrow: the map's legend names the
// categories.
using MarkerColour = std::function<QColor(const Marker&)>;

// The own ship is never in a cluster, and comes last of the singles: drawn on top of the rest.
MarkerArrangement ArrangeMarkers(const MarkerSet& markers, const MapFrame& frame,
                                 const MarkerKey& selected, bool clustered,
                                 const MarkerColour& colourOf);

// "40 clusters of 1950 markers; 12 off the view", or less, or empty when neither.
QString DescribeArrangement(const MarkerArrangement& arrangement);

// A disc with its members' count, as large as its digits need.
double ClusterRadius(const MarkerCluster& cluster, const QFontMetricsF& metrics);
void DrawCluster(QPainter& painter, const MarkerCluster& cluster);
// The cluster under a point of the widget, the one drawn last where several are.
const MarkerCluster* ClusterAt(const MarkerArrangement& arrangement, const QPointF& point,
                               const QFontMetricsF& metrics);
// What hovering the cluster tells: its count and the first of its members' labels.
QString ClusterToolTip(const MarkerCluster& cluster);
