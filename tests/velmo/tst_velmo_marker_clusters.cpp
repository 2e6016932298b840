// Dense markers drawn as clusters with their count, and the arrows of markers off the view merged
// along each edge with theirs: which points a grid cell gathers, what the view arranges and
// tells, what a click on a cluster reveals, and the counts as drawn.

#include "velmo/map/edge_arrows.h"
#include "velmo/map/map_legend.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_projection.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/map_view.h"
#include "velmo/map/marker_clusters.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <random>
#include <set>

namespace {

using Indices = std::vector<std::size_t>;
using Groups = std::vector<Indices>;
using Points = std::vector<QPointF>;
using OptionalIndex = std::optional<std::size_t>;
struct Arrow {
    MapEdge edge;
    std::size_t count;
    bool operator==(const Arrow&) const = default;
};
using Arrows = std::vector<Arrow>;

const QColor kRed(200, 0, 0), kBlue(0, 0, 200);

// A point of each group near the centre of its own cell, `count` points of a cell each.
Points InCell(double x, double y, int count)
{
    Points points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(x + i * 0.5, y + i * 0.25);
    return points;
}

Points Joined(std::initializer_list<Points> parts)
{
    Points all;
    for (const Points& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

PlottedPosition Target(const QString& identity, double latitude, double longitude)
{
    PlottedPosition position{{}, latitude, longitude};
    position.identity = identity;
    return position;
}

// A fleet of `count` targets within a few hundred metres of a place, and one far away.
void AddFleet(MapView& map, int count, double latitude, double longitude)
{
    std::vector<PlottedPosition> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back(Target(QStringLiteral("mmsi:%1").arg(244000000 + i),
                                   latitude + (i % 5) * 0.002, longitude + (i / 5) * 0.002));
    positions.push_back(Target(QStringLiteral("mmsi:999"), -40, -120));
    map.addPositions(positions);
}

std::set<QString> MemberIdentities(const MarkerCluster& cluster)
{
    std::set<QString> identities;
    for (const Marker* marker : cluster.members)
        identities.insert(marker->key.text);
    return identities;
}

// The columns of the image inside the circle that hold a pixel lighter than the disc: the count.
int CountWidth(const QImage& image, const QPointF& centre, double radius)
{
    int left = image.width(), right = -1;
    for (int y = int(centre.y() - radius); y <= int(centre.y() + radius); ++y)
        for (int x = int(centre.x() - radius); x <= int(centre.x() + radius); ++x)
            if (QLineF(centre, QPointF(x + 0.5, y + 0.5)).length() < radius - 3
                && qGray(image.pixel(x, y)) > 160) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right - left + 1;
}

}  // namespace

Q_DECLARE_METATYPE(Groups)
Q_DECLARE_METATYPE(Indices)
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(OptionalIndex)
Q_DECLARE_METATYPE(Arrows)

class VelmoMarkerClustersTest : public QObject {
    Q_OBJECT

private slots:
    void cellsGatherDensePoints_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<OptionalIndex>("kept");
        QTest::addColumn<Groups>("clusters");
        QTest::addColumn<Indices>("singles");
        const OptionalIndex none;
        QTest::newRow("none") << Points{} << none << Groups{} << Indices{};
        QTest::newRow("two in a cell stay apart")
            << InCell(16, 16, 2) << none << Groups{} << Indices{0, 1};
        QTest::newRow("three in a cell are a cluster")
            << InCell(16, 16, 3) << none << Groups{{0, 1, 2}} << Indices{};
        QTest::newRow("the kept point stays out, its neighbours with it")
            << InCell(16, 16, 3) << OptionalIndex(1) << Groups{} << Indices{0, 1, 2};
        QTest::newRow("the kept point stays out of a cluster of the rest")
            << InCell(16, 16, 4) << OptionalIndex(0) << Groups{{1, 2, 3}} << Indices{0};
        QTest::newRow("clusters in their first members' order")
            << Points{{110, 110}, {5, 5}, {111, 111}, {6, 6}, {112, 112}, {7, 7}} << none
            << Groups{{0, 2, 4}, {1, 3, 5}} << Indices{};
        QTest::newRow("two cells' clusters closer than a cell are one")
            << Joined({InCell(28, 16, 3), InCell(36, 16, 3)}) << none << Groups{{0, 1, 2, 3, 4, 5}}
            << Indices{};
        QTest::newRow("clusters two cells apart stay two")
            << Joined({InCell(16, 16, 3), InCell(80, 16, 3)}) << none
            << Groups{{0, 1, 2}, {3, 4, 5}} << Indices{};
        QTest::newRow("a lone point under a cluster's disc joins it")
            << Joined({InCell(28, 16, 3), Points{{40, 16}}}) << none << Groups{{0, 1, 2, 3}}
            << Indices{};
        QTest::newRow("a lone point beyond half a cell stays alone")
            << Joined({InCell(16, 16, 3), Points{{40, 16}}}) << none << Groups{{0, 1, 2}}
            << Indices{3};
        QTest::newRow("far out in the world")
            << InCell(4.2e6, 2.1e6, 3) << none << Groups{{0, 1, 2}} << Indices{};
    }
    void cellsGatherDensePoints()
    {
        QFETCH(Points, points);
        QFETCH(OptionalIndex, kept);
        QFETCH(Groups, clusters);
        QFETCH(Indices, singles);
        const PointClusters found = ClusterPoints(points, 32, 3, kept);
        QCOMPARE(found.clusters, clusters);
        QCOMPARE(found.singles, singles);
    }

    void edgeArrowsMergeAlongEachEdge_data()
    {
        QTest::addColumn<Points>("places");
        QTest::addColumn<Arrows>("arrows");
        // The area is 400 by 200 from (0, 0).
        QTest::newRow("one beyond the east") << Points{{600, 100}} << Arrows{{MapEdge::East, 1}};
        Points fleet;
        for (int i = 0; i < 50; ++i)
            fleet.emplace_back(200 + i * 0.1, -80 - i);
        QTest::newRow("a fleet beyond the north is one arrow")
            << fleet << Arrows{{MapEdge::North, 50}};
        QTest::newRow("far apart along an edge, two arrows")
            << Points{{380, -300}, {20, -300}, {30, -300}}
            << Arrows{{MapEdge::North, 2}, {MapEdge::North, 1}};
        QTest::newRow("each edge its own, north to west")
            << Points{{-50, 100}, {200, 500}, {900, 100}, {200, -90}}
            << Arrows{{MapEdge::North, 1},
                      {MapEdge::East, 1},
                      {MapEdge::South, 1},
                      {MapEdge::West, 1}};
        QTest::newRow("beyond a corner, by the side the line crosses")
            << Points{{500, -10}, {410, -100}} << Arrows{{MapEdge::North, 1}, {MapEdge::East, 1}};
    }
    void edgeArrowsMergeAlongEachEdge()
    {
        QFETCH(Points, places);
        QFETCH(Arrows, arrows);
        const QRectF area(0, 0, 400, 200);
        std::vector<OffViewMarker> markers;
        for (const QPointF& place : places)
            markers.push_back({place, kRed});
        Arrows found;
        for (const MergedEdgeArrow& arrow : MergeEdgeArrows(area, markers)) {
            found.push_back({arrow.edge, arrow.count});
            QVERIFY(area.contains(arrow.arrow.tip));
            QCOMPARE(EdgeTowards(area, arrow.arrow.tip
                                           - QPointF(std::cos(arrow.arrow.angle),
                                                     std::sin(arrow.arrow.angle))
                                                 * -1000),
                     arrow.edge);
        }
        QCOMPARE(found, arrows);
    }

    void mergedArrowTakesItsMarkersColour()
    {
        const QRectF area(0, 0, 400, 200);
        const auto colourOf = [&](const std::vector<OffViewMarker>& markers) {
            const std::vector<MergedEdgeArrow> arrows = MergeEdgeArrows(area, markers);
            return arrows.size() == 1 ? arrows.front().colour : QColor();
        };
        QCOMPARE(colourOf({{{600, 100}, kRed}, {{600, 101}, kRed}}), kRed);
        const QColor mixed = colourOf({{{600, 100}, kRed}, {{600, 101}, kBlue}});
        QVERIFY(mixed.isValid() && mixed != kRed && mixed != kBlue);
    }

    // A pan moves the clusters with the map: those well inside the view before and after it
    // keep their members, also for a pan by a fraction of a pixel.
    void panKeepsTheClustersInView()
    {
        // Two or three markers a cell, spread evenly: a grid that moved with the view would
        // part many of its cells' groups differently at each pan.
        MarkerSet markers;
        std::mt19937 random(20270104);
        std::uniform_real_distribution<double> latitude(36, 46), longitude(-6, 16);
        for (int i = 0; i < 1200; ++i)
            markers.add(Target(QString::number(i), latitude(random), longitude(random)));
        const QRectF bounds(0, 0, 800, 400);
        const auto clustersWithin = [&](const MapFrame& frame, const QRectF& interior) {
            std::set<std::set<QString>> found;
            const auto noColour = [](const Marker&) { return QColor(); };
            for (const MarkerCluster& cluster :
                 ArrangeMarkers(markers, frame, {}, true, noColour).clusters)
                if (interior.contains(cluster.degrees()))
                    found.insert(MemberIdentities(cluster));
            return found;
        };
        const MapFrame before = ViewFrame(bounds, 41, 4, 20);
        for (const double longitude : {4.0137, 4.5, 6.0}) {
            const MapFrame after = ViewFrame(bounds, 41, longitude, 20);
            const double margin = 3 * kClusterCell / before.pixelsPerDegree();
            const QRectF interior(QPointF(std::max(before.west, after.west) + margin,
                                          std::max(before.south, after.south) + margin),
                                  QPointF(std::min(before.east, after.east) - margin,
                                          std::min(before.north, after.north) - margin));
            const std::set<std::set<QString>> seen = clustersWithin(before, interior);
            QVERIFY(seen.size() >= 10);
            QCOMPARE(clustersWithin(after, interior), seen);
        }
    }

    void selectedMarkerIsNeverInACluster()
    {
        MapView map;
        map.resize(900, 500);
        AddFleet(map, 30, 51.9, 4.0);
        const MarkerKey chosen{MarkerKey::Kind::Identity, QStringLiteral("mmsi:244000007")};
        QCOMPARE(map.arrangement().clusters.size(), std::size_t(1));
        QCOMPARE(map.arrangement().clusters.front().members.size(), std::size_t(30));
        map.setSelected(chosen);
        const MarkerArrangement& arranged = map.arrangement();
        QCOMPARE(arranged.clusters.size(), std::size_t(1));
        QCOMPARE(arranged.clusters.front().members.size(), std::size_t(29));
        QVERIFY(!MemberIdentities(arranged.clusters.front()).count(chosen.text));
        QVERIFY(std::any_of(arranged.singles.begin(), arranged.singles.end(),
                            [&](const Marker* marker) { return marker->key == chosen; }));
    }

    // The own ship in the middle of a fleet is drawn as itself, last: on top of the rest.
    void ownShipIsNeverInACluster()
    {
        MapView map;
        map.resize(900, 500);
        AddFleet(map, 30, 51.9, 4.0);
        PlottedPosition own = Target(QStringLiteral("own"), 51.904, 4.004);
        own.ownShip = true;
        map.addPosition(own);
        // An older position of the fleet moves after it: the own ship is not the latest marker.
        map.addPosition(Target(QStringLiteral("mmsi:244000000"), 51.9, 4.0));
        const MarkerArrangement& arranged = map.arrangement();
        QCOMPARE(arranged.clusters.size(), std::size_t(1));
        QCOMPARE(arranged.clusters.front().members.size(), std::size_t(30));
        QVERIFY(!MemberIdentities(arranged.clusters.front()).count(QStringLiteral("own")));
        QVERIFY(!arranged.singles.empty());
        QCOMPARE(arranged.singles.back()->key.text, QStringLiteral("own"));
    }

    // An edge arrow takes the colour the map draws its marker in: a record's category in words
    // is the legend's, not a letter's.
    void edgeArrowTakesTheMarkersColour()
    {
        MapView map;
        map.resize(900, 500);
        PlottedPosition cargo = Target(QStringLiteral("mmsi:244000001"), 51.9, 4.0);
        cargo.category = QStringLiteral("cargo");
        map.addPosition(cargo);
        map.restoreView({-60, -170, 40});
        const std::vector<MergedEdgeArrow>& arrows = map.arrangement().arrows;
        QCOMPARE(arrows.size(), std::size_t(1));
        MapLegend legend;
        legend.setNames(map.displaySettings().categories);
        const QColor drawn = legend.symbolOf(QStringLiteral("cargo")).colour;
        QVERIFY(drawn != SymbolFor(QStringLiteral("cargo")).colour);
        QCOMPARE(arrows.front().colour, drawn);
    }

    // A click on a cluster zooms in until its members are markers of their own, every one in
    // the view; it selects none of them.
    void clickOnAClusterRevealsItsMembers()
    {
        MapView map;
        map.resize(900, 500);
        AddFleet(map, 30, 51.9, 4.0);
        QSignalSpy clicked(&map, &MapView::markerClicked);
        for (int click = 0; click < 20 && !map.arrangement().clusters.empty(); ++click) {
            const double zoom = map.zoom();
            QTest::mouseClick(&map, Qt::LeftButton, {},
                              map.arrangement().clusters.front().centre.toPoint());
            QVERIFY(map.zoom() >= 2 * zoom || map.zoom() == MapView::kMaxZoom);
        }
        const MarkerArrangement& arranged = map.arrangement();
        QVERIFY(arranged.clusters.empty());
        QCOMPARE(arranged.singles.size(), std::size_t(30));
        QCOMPARE(clicked.count(), 0);
    }

    // At the deepest zoom no cluster hides what zooming cannot part.
    void deepestZoomClustersNothing()
    {
        MapView map;
        map.resize(900, 500);
        std::vector<PlottedPosition> moored;
        for (int i = 0; i < 5; ++i)
            moored.push_back(Target(QString::number(i), 51.9, 4.0));
        map.addPositions(moored);
        QCOMPARE(map.arrangement().clusters.size(), std::size_t(1));
        map.zoomBy(MapView::kMaxZoom, map.frame().toPixel(51.9, 4.0));
        QVERIFY(map.arrangement().clusters.empty());
        QCOMPARE(map.arrangement().singles.size(), std::size_t(5));
    }

    void descriptionTellsClustersAndWhatIsOffTheView()
    {
        MapView map;
        map.resize(900, 500);
        AddFleet(map, 30, 51.9, 4.0);
        QTRY_COMPARE(map.accessibleDescription(),
                     QString("31 markers; 1 cluster of 30 markers; last: mmsi:999 at -40.00000, "
                             "-120.00000; legend: Other (star)"));
        map.zoomBy(8, map.frame().toPixel(51.9, 4.0));
        QVERIFY(map.description().contains("; 1 off the view; "));
        // What a zoom changes is told once the map is drawn again.
        map.grab();
        QCOMPARE(map.accessibleDescription(), map.description());
    }

    // Each cluster's disc carries its count, as wide as its digits; a merged arrow its count.
    void countsAreDrawn_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("3") << 3;
        QTest::newRow("25") << 25;
        QTest::newRow("250") << 250;
    }
    void countsAreDrawn()
    {
        QFETCH(int, count);
        MapView map;
        map.resize(900, 500);
        AddFleet(map, count, 51.9, 4.0);
        const QImage image = map.grab().toImage();
        QCOMPARE(map.arrangement().clusters.size(), std::size_t(1));
        const MarkerCluster& cluster = map.arrangement().clusters.front();
        const QFontMetricsF metrics(map.font());
        const double digits = metrics.horizontalAdvance(QString::number(count));
        const int width = CountWidth(image, cluster.centre, ClusterRadius(cluster, metrics));
        QVERIFY2(std::abs(width - digits) <= 3,
                 qPrintable(QString("%1 pixels for %2").arg(width).arg(digits)));

        // Zoomed far into the south-west, the fleet lies beyond the edge as one arrow.
        map.restoreView({-60, -170, 40});
        const QImage zoomed = map.grab().toImage();
        const std::vector<MergedEdgeArrow>& arrows = map.arrangement().arrows;
        const auto fleet = std::find_if(arrows.begin(), arrows.end(), [&](const auto& arrow) {
            return arrow.count == std::size_t(count);
        });
        QVERIFY(fleet != arrows.end());
        const MergedEdgeArrow& arrow = *fleet;
        // Dark text behind the arrow, inward, over a plain sea.
        const QPointF back(std::cos(arrow.arrow.angle), std::sin(arrow.arrow.angle));
        const QPointF text = arrow.arrow.tip - back * (15 + (digits + metrics.capHeight()) / 2);
        int dark = 0;
        for (int dy = -int(metrics.height() / 2); dy <= metrics.height() / 2; ++dy)
            for (int dx = -int(digits / 2 + 4); dx <= digits / 2 + 4; ++dx)
                dark += qGray(zoomed.pixel((text + QPointF(dx, dy)).toPoint())) < 140;
        QVERIFY2(dark >= 10, qPrintable(QString::number(dark)));
    }
};

QTEST_MAIN(VelmoMarkerClustersTest)
#include "tst_velmo_marker_clusters.moc"
