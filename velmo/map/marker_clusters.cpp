/*
 * Sorts the markers of a frame into those drawn alone, those gathered in clusters and those off
 * the view, then sizes, draws, finds and describes the clusters. ArrangeMarkers projects the
 * markers, hands the places of those in view to ClusterPoints as plain points, and turns the
 * indices that come back into Marker pointers again. The other functions read the finished
 * arrangement and keep nothing between calls. Drawing and pointing share ClusterRadius, so
 * ClusterAt needs the metrics of the font that DrawCluster paints with, or the disc and the place
 * that answers a click differ.
 */
#include "velmo/map/marker_clusters.h"

#include "velmo/map/map_symbols.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QObject>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace {

const QColor kClusterFill(0x2f, 0x4a, 0x66);
constexpr double kSmallestRadius = 9;
constexpr int kNamesTold = 5;

// Cells of a whole world at the deepest zoom number millions along each axis.
std::uint64_t CellKey(const QPointF& point, double cell)
{
    // The row fills the high half and the column the low one: with cells of 32, the point (70, 33)
    // is in column 2, row 1. A neighbour looked up beyond the world's corner has column or row -1,
    // which wraps to the largest 32-bit value and meets no real cell near the corner.
    const auto column = std::uint32_t(std::llround(std::floor(point.x() / cell)));
    const auto row = std::uint32_t(std::llround(std::floor(point.y() / cell)));
    return (std::uint64_t(row) << 32) | column;
}

}  // namespace

PointClusters ClusterPoints(const std::vector<QPointF>& points, double cell, std::size_t minimum,
                            std::optional<std::size_t> kept)
{
    // One past the last index, so it can stand for "no group" and "no cluster" in the tables
    // below; it must never be used as an index.
    const std::size_t none = points.size();
    // The cells' groups of points.
    std::unordered_map<std::uint64_t, std::size_t> groupOfCell;
    std::vector<std::size_t> groupSizes;
    std::vector<std::size_t> groupOf(points.size(), none);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // An empty optional equals no index, so without a kept point nothing is skipped.
        if (i == kept)
            continue;
        // The size offered is the number of the next group; it is used only when the cell is new,
        // and the size entry pushed then keeps the numbers in step.
        const auto [found, added] =
            groupOfCell.try_emplace(CellKey(points[i], cell), groupSizes.size());
        if (added)
            groupSizes.push_back(0);
        ++groupSizes[found->second];
        groupOf[i] = found->second;
    }
    // The groups large enough are clusters, each at its points' mean; a cluster whose disc
    // would lie on an earlier one's, its centre closer than a cell, joins it.
    struct Cluster {
        QPointF sum;
        std::size_t count = 0;
        std::size_t into = 0;  // the cluster that it joined, else itself
        QPointF centre() const { return sum / double(count); }
    };
    std::vector<Cluster> clusters;
    std::vector<std::size_t> clusterOfGroup(groupSizes.size(), none);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (groupOf[i] == none || groupSizes[groupOf[i]] < minimum)
            continue;
        // A reference, so that the number given at the group's first point is found by the later
        // ones. It is set before the push, which makes the new cluster's `into` its own index.
        std::size_t& cluster = clusterOfGroup[groupOf[i]];
        if (cluster == none) {
            cluster = clusters.size();
            clusters.push_back({{}, 0, cluster});
        }
        clusters[cluster].sum += points[i];
        ++clusters[cluster].count;
    }
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> keptInCell;
    // The nearest kept cluster strictly closer than `within`, or none, looked for in the point's
    // cell and the eight round it. Distances are taken to the mean as merged so far.
    const auto nearest = [&](const QPointF& point, double within) {
        std::size_t found = none;
        double distance = within;
        for (const double dy : {-cell, 0.0, cell})
            for (const double dx : {-cell, 0.0, cell}) {
                const auto inCell = keptInCell.find(CellKey(point + QPointF(dx, dy), cell));
                if (inCell == keptInCell.end())
                    continue;
                for (const std::size_t other : inCell->second) {
                    const double apart = QLineF(point, clusters[other].centre()).length();
                    if (apart < distance) {
                        distance = apart;
                        found = other;
                    }
                }
            }
        return found;
    };
    // A cluster is looked up before it is filed, so it can't find itself, and only those that join
    // no other are filed. `into` therefore leads to a kept cluster in one step, without chains.
    // With a cell of 32, clusters of 3 and 5 points whose centres are 20 apart become one of 8,
    // its centre the mean of all 8.
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::size_t joined = nearest(clusters[c].centre(), cell);
        if (joined == none) {
            keptInCell[CellKey(clusters[c].centre(), cell)].push_back(c);
            continue;
        }
        clusters[joined].sum += clusters[c].sum;
        clusters[joined].count += clusters[c].count;
        clusters[c].into = joined;
    }
    // A point left alone under a cluster's disc, within half a cell of its centre, joins it.
    std::vector<std::size_t> clusterOf(points.size(), none);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The kept point has no group, so going on would index clusterOfGroup past its end. Left
        // at none, it comes out among the singles.
        if (i == kept)
            continue;
        const std::size_t cluster = clusterOfGroup[groupOf[i]];
        clusterOf[i] = cluster == none ? nearest(points[i], cell / 2) : clusters[cluster].into;
    }
    PointClusters result;
    // Numbers the clusters afresh in the order of their first points, since those that joined
    // another would leave gaps.
    std::vector<std::size_t> resultOf(clusters.size(), none);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (clusterOf[i] == none) {
            result.singles.push_back(i);
            continue;
        }
        std::size_t& index = resultOf[clusterOf[i]];
        if (index == none) {
            index = result.clusters.size();
            result.clusters.emplace_back();
        }
        result.clusters[index].push_back(i);
    }
    return result;
}

QRectF MarkerCluster::degrees() const
{
    // Starts inside out, so that the first member sets all four sides. Members at 10° N 20° E and
    // 12° N 25° E give x 20, y 10, width 5 and height 2: the rectangle's top is the south.
    double west = 180, east = -180, south = 90, north = -90;
    for (const Marker* marker : members) {
        west = std::min(west, marker->longitude());
        east = std::max(east, marker->longitude());
        south = std::min(south, marker->latitude());
        north = std::max(north, marker->latitude());
    }
    return {QPointF(west, south), QPointF(east, north)};
}

MarkerArrangement ArrangeMarkers(const MarkerSet& markers, const MapFrame& frame,
                                 const MarkerKey& selected, bool clustered,
                                 const MarkerColour& colourOf)
{
    // Holds pointers to the set's markers, not copies, so it must be made again when the markers
    // change.
    MarkerArrangement arrangement;
    std::vector<const Marker*> inView;
    std::vector<QPointF> places;  // in the widget
    std::vector<QPointF> inWorld;
    // The selected marker's index in inView; stays empty when it is off the view or is the own
    // ship, which is taken out before the test.
    std::optional<std::size_t> kept;
    std::vector<OffViewMarker> offView;
    const Marker* own = markers.ownShip();
    bool ownInView = false;
    const double scale = frame.pixelsPerDegree();
    for (const Marker& marker : markers.byRecency()) {
        const QPointF place = frame.toPixel(marker.latitude(), marker.longitude());
        if (!frame.area.contains(place)) {
            offView.push_back({place, colourOf(marker)});
            arrangement.outside.push_back(&marker);
            continue;
        }
        // Held back from the clustering and added after everything else; off the view it has
        // already been treated like any other marker.
        if (&marker == own) {
            ownInView = true;
            continue;
        }
        // Read before the push, the size is the index that this marker is about to get. inView,
        // places and inWorld must grow together, as one index serves all three.
        if (marker.key == selected)
            kept = inView.size();
        inView.push_back(&marker);
        places.push_back(place);
        // From the world's corner, not the view's: a pan leaves every cell where it was.
        inWorld.emplace_back((marker.longitude() + 180) * scale, (90 - marker.latitude()) * scale);
    }
    arrangement.arrows = MergeEdgeArrows(frame.area, offView);
    if (!clustered) {
        arrangement.singles = std::move(inView);
    } else {
        // Grouped by world pixels: at 10 pixels a degree, 50° N 5° E lies at (1850, 400), in
        // column 57, row 12, wherever the view looks.
        const PointClusters clusters = ClusterPoints(inWorld, kClusterCell, kClusterMinimum, kept);
        for (const std::size_t i : clusters.singles)
            arrangement.singles.push_back(inView[i]);
        for (const std::vector<std::size_t>& members : clusters.clusters) {
            MarkerCluster cluster;
            QPointF sum;
            // The centre is averaged anew from the widget's places, over all members, including
            // the lone points that joined after ClusterPoints had merged its clusters.
            for (const std::size_t i : members) {
                cluster.members.push_back(inView[i]);
                sum += places[i];
            }
            cluster.centre = sum / double(members.size());
            arrangement.clusters.push_back(std::move(cluster));
        }
    }
    if (ownInView)
        arrangement.singles.push_back(own);
    return arrangement;
}

QString DescribeArrangement(const MarkerArrangement& arrangement)
{
    QStringList parts;
    if (!arrangement.clusters.empty()) {
        std::size_t members = 0;
        for (const MarkerCluster& cluster : arrangement.clusters)
            members += cluster.members.size();
        parts << (arrangement.clusters.size() == 1
                      ? QObject::tr("1 cluster of %1 markers").arg(members)
                      : QObject::tr("%1 clusters of %2 markers")
                            .arg(arrangement.clusters.size())
                            .arg(members));
    }
    // Counts the markers, not the arrows, which may stand for several.
    if (!arrangement.outside.empty())
        parts << QObject::tr("%1 off the view").arg(arrangement.outside.size());
    return parts.join(QStringLiteral("; "));
}

double ClusterRadius(const MarkerCluster& cluster, const QFontMetricsF& metrics)
{
    // Half the count's width and 4 pixels of margin, but no less than the smallest radius: digits
    // 24 wide give 16, digits 7 wide give 9 rather than 7.5.
    const double text = metrics.horizontalAdvance(QString::number(cluster.members.size()));
    return std::max(kSmallestRadius, text / 2 + 4);
}

void DrawCluster(QPainter& painter, const MarkerCluster& cluster)
{
    const QFontMetricsF metrics(painter.font());
    const double radius = ClusterRadius(cluster, metrics);
    painter.save();
    // A pale ring round the disc tells it from a marker's symbol at a glance.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
    painter.setBrush(kClusterFill);
    painter.drawEllipse(cluster.centre, radius, radius);
    painter.setPen(QPen(kClusterFill.lighter(160), 1));
    // Without this the outline's ellipse would be filled too and cover the pale ring.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(cluster.centre, radius + 2.5, radius + 2.5);
    painter.setPen(Qt::white);
    const QString count = QString::number(cluster.members.size());
    painter.drawText(cluster.centre
                         + QPointF(-metrics.horizontalAdvance(count) / 2, metrics.capHeight() / 2),
                     count);
    painter.restore();
}

const MarkerCluster* ClusterAt(const MarkerArrangement& arrangement, const QPointF& point,
                               const QFontMetricsF& metrics)
{
    // Backwards, so that the cluster drawn last wins. The result points into the arrangement and
    // lasts no longer than it.
    for (auto it = arrangement.clusters.rbegin(); it != arrangement.clusters.rend(); ++it)
        if (QLineF(it->centre, point).length() <= ClusterRadius(*it, metrics) + 2)
            return &*it;
    return nullptr;
}

QString ClusterToolTip(const MarkerCluster& cluster)
{
    QStringList names;
    // From the back, so the most recently moved members are named first. Labels are escaped
    // because the tip is rich text.
    for (auto it = cluster.members.rbegin();
         it != cluster.members.rend() && names.size() < kNamesTold; ++it)
        names << (*it)->label.toHtmlEscaped();
    // Taken before the closing words join the list: 12 members give five names and "and 7 more".
    const qsizetype untold = qsizetype(cluster.members.size()) - names.size();
    if (untold > 0)
        names << QObject::tr("and %1 more").arg(untold);
    // The labels are put in last, so a "%1" inside one is not taken for a place to fill.
    return QObject::tr("<b>%1 markers</b><br>%2<br>Click to zoom in on them")
        .arg(cluster.members.size())
        .arg(names.join(QStringLiteral(", ")));
}
