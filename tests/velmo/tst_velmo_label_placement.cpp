// The placement of the markers' labels, on random sets of markers: no two placed
// labels overlap, none covers a marker or leaves the view, and a label is hidden
// only when every place around its marker is taken; a sparse set is placed whole,
// each label clear of its marker's recent track.

#include "velmo/map/label_placement.h"

#include <QLineF>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

constexpr double kRadius = 5;
const QRectF kView(0, 0, 800, 400);

std::vector<LabelRequest> RandomMarkers(QRandomGenerator& random, int count, const QRectF& within)
{
    std::vector<LabelRequest> requests;
    for (int i = 0; i < count; ++i)
        requests.push_back({QPointF(within.left() + random.bounded(within.width()),
                                    within.top() + random.bounded(within.height())),
                            QSizeF(20 + random.bounded(60.0), 14)});
    return requests;
}

// Whether the box holds a point of the line from the anchor through the track, looked
// for in steps of a quarter pixel.
bool CoversTrack(const QRectF& box, const LabelRequest& request)
{
    QPointF from = request.anchor;
    for (const QPointF& to : request.track) {
        const QLineF segment(from, to);
        for (double at = 0; at <= segment.length(); at += 0.25)
            if (box.contains(segment.pointAt(at / segment.length())))
                return true;
        from = to;
    }
    return false;
}

QRectF MarkerBox(const LabelRequest& request)
{
    return {request.anchor - QPointF(kRadius, kRadius), QSizeF(2 * kRadius, 2 * kRadius)};
}

}  // namespace

class VelmoLabelPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void placesWithoutOverlap_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("count");
        for (quint32 seed = 1; seed <= 40; ++seed)
            for (const int count : {5, 40, 300, 2000})
                QTest::addRow("seed %u, %d markers", seed, count) << seed << count;
    }
    void placesWithoutOverlap()
    {
        QFETCH(quint32, seed);
        QFETCH(int, count);
        QRandomGenerator random(seed);
        // Some markers near and on the edges, where labels must turn inwards.
        const std::vector<LabelRequest> requests =
            RandomMarkers(random, count, kView.adjusted(-3, -3, 3, 3));
        const std::vector<std::optional<QRectF>> placed = PlaceLabels(requests, kRadius, kView);
        QCOMPARE(placed.size(), requests.size());

        std::vector<QRectF> labels;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (!placed[i])
                continue;
            const QRectF& label = *placed[i];
            QVERIFY(kView.contains(label));
            QCOMPARE(label.size(), requests[i].size);
            const auto candidates = LabelCandidates(requests[i].anchor, kRadius, requests[i].size);
            QVERIFY(std::find(candidates.begin(), candidates.end(), label) != candidates.end());
            for (const LabelRequest& marker : requests)
                QVERIFY(!label.intersects(MarkerBox(marker)));
            for (const QRectF& other : labels)
                QVERIFY(!label.intersects(other));
            labels.push_back(label);
        }
        // Hidden only for want of room: each place is off the view, on a marker, or
        // taken by a label of higher priority.
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (placed[i])
                continue;
            for (const QRectF& candidate :
                 LabelCandidates(requests[i].anchor, kRadius, requests[i].size)) {
                bool taken = !kView.contains(candidate);
                for (const LabelRequest& marker : requests)
                    taken = taken || candidate.intersects(MarkerBox(marker));
                for (std::size_t j = 0; j < i; ++j)
                    taken = taken || (placed[j] && candidate.intersects(*placed[j]));
                QVERIFY2(taken, qPrintable(QString("label %1 had room").arg(i)));
            }
        }
    }

    // With tracks, each marker has come from a random direction along a bending line, and
    // every label finds a place clear of the way its marker came.
    void placesASparseSetWhole_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("tracks");
        for (quint32 seed = 1; seed <= 30; ++seed) {
            QTest::addRow("seed %u", seed) << seed << false;
            QTest::addRow("seed %u, with tracks", seed) << seed << true;
        }
    }
    void placesASparseSetWhole()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, tracks);
        QRandomGenerator random(seed);
        // A dozen markers on a grid of cells larger than a label and its marker,
        // each somewhere inside its own cell, away from the view's edges.
        std::vector<LabelRequest> requests;
        for (int i = 0; i < 12; ++i) {
            const QPointF cell(100 + (i % 4) * 180, 60 + (i / 4) * 120);
            LabelRequest request{cell + QPointF(random.bounded(40.0), random.bounded(30.0)),
                                 QSizeF(30 + random.bounded(50.0), 14)};
            double course = random.bounded(2 * M_PI);
            QPointF at = request.anchor;
            for (int step = 0; tracks && step < 8; ++step) {
                course += random.bounded(0.4) - 0.2;
                at += 6 * QPointF(std::cos(course), std::sin(course));
                request.track.push_back(at);
            }
            requests.push_back(request);
        }
        const std::vector<std::optional<QRectF>> placed = PlaceLabels(requests, kRadius, kView);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            QVERIFY2(placed[i], qPrintable(QString("label %1 hidden").arg(i)));
            QVERIFY2(!CoversTrack(*placed[i], requests[i]),
                     qPrintable(QString("label %1 covers its track").arg(i)));
        }
    }

    // The track is a cost, not a bar: with every other place taken, the label covers it.
    void coversItsTrackWhenNothingElseIsFree()
    {
        LabelRequest request{QPointF(400, 200), QSizeF(60, 14), {QPointF(470, 200)}};
        const auto candidates = LabelCandidates(request.anchor, kRadius, request.size);
        QVERIFY(CoversTrack(candidates[0], request));
        std::vector<QRectF> obstacles;
        for (std::size_t i = 1; i < candidates.size(); ++i)
            obstacles.push_back(candidates[i].adjusted(1, 1, -1, -1));
        const auto placed = PlaceLabels({request}, kRadius, kView, obstacles);
        QCOMPARE(placed[0], std::optional<QRectF>(candidates[0]));
    }

    void turnsInwardsAtTheEdges_data()
    {
        QTest::addColumn<QPointF>("anchor");
        QTest::newRow("right edge") << QPointF(795, 200);
        QTest::newRow("left edge") << QPointF(4, 200);
        QTest::newRow("top right corner") << QPointF(795, 3);
        QTest::newRow("bottom left corner") << QPointF(3, 397);
    }
    void turnsInwardsAtTheEdges()
    {
        QFETCH(QPointF, anchor);
        const auto placed = PlaceLabels({{anchor, QSizeF(60, 14)}}, kRadius, kView);
        QVERIFY(placed[0]);
        QVERIFY(kView.contains(*placed[0]));
    }

    void obstaclesAreAvoided()
    {
        const QRectF legend(100, 190, 200, 20);
        const auto placed =
            PlaceLabels({{QPointF(90, 200), QSizeF(60, 14)}}, kRadius, kView, {legend});
        QVERIFY(placed[0]);
        QVERIFY(!placed[0]->intersects(legend));
    }
};

QTEST_APPLESS_MAIN(VelmoLabelPlacementTest)
#include "tst_velmo_label_placement.moc"
