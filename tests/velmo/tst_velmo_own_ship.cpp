// The own ship: the target of the latest record marked as its sender's own, drawn with a symbol
// of its own and a track of hours, thinned as it grows, where another target keeps its last
// hundred positions.

#include "velmo/map/map_markers.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/map_view.h"
#include "velmo/map/own_ship.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <iterator>
#include <numbers>

namespace {

const QDateTime kStart(QDate(2027, 1, 4), QTime(12, 0), QTimeZone::utc());

// Along the great circle, as a log would measure it.
double Metres(const QPointF& one, const QPointF& other)
{
    constexpr double kRadians = std::numbers::pi / 180;
    const double dLatitude = (other.y() - one.y()) * kRadians;
    const double dLongitude = (other.x() - one.x()) * kRadians;
    const double a = std::pow(std::sin(dLatitude / 2), 2)
                     + std::cos(one.y() * kRadians) * std::cos(other.y() * kRadians)
                           * std::pow(std::sin(dLongitude / 2), 2);
    return 2 * 6371000 * std::asin(std::sqrt(a));
}

double TrackMetres(const Marker& marker)
{
    double sum = 0;
    for (std::size_t i = 1; i < marker.track.size(); ++i)
        sum += Metres(marker.track[i - 1], marker.track[i]);
    return sum;
}

PlottedPosition Fix(const QString& identity, double latitude, double longitude,
                    const QDateTime& time, bool ownShip)
{
    PlottedPosition position{{}, latitude, longitude};
    position.identity = identity;
    position.time = time;
    position.ownShip = ownShip;
    return position;
}

// The fixes of a recorded sail, one a GLL sentence: degrees and minutes, and the time of day.
std::vector<std::pair<QPointF, int>> GllFixes(const QString& path)
{
    QFile file(path);
    std::vector<std::pair<QPointF, int>> fixes;
    if (!file.open(QIODevice::ReadOnly))
        return fixes;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(',');
        if (fields.size() < 7 || !fields[0].endsWith("GLL") || fields[6] != "A")
            continue;
        const auto degrees = [](const QByteArray& text, int width, bool negative) {
            const double value = text.left(width).toDouble() + text.mid(width).toDouble() / 60;
            return negative ? -value : value;
        };
        const QByteArray& time = fields[5];
        fixes.push_back(
            {QPointF(degrees(fields[3], 3, fields[4] == "W"),
                     degrees(fields[1], 2, fields[2] == "S")),
             time.left(2).toInt() * 3600 + time.mid(2, 2).toInt() * 60 + time.mid(4, 2).toInt()});
    }
    return fixes;
}

}  // namespace

class VelmoOwnShipTest : public QObject {
    Q_OBJECT

private slots:
    // A four-hour sail recorded by others: as the own ship it shows whole, as another target it
    // is the stub of its last hundred fixes.
    void aRecordedSailShowsWhole()
    {
        const QString path = QStringLiteral(VELMO_RECORDINGS "/signalk-plaka.log");
        const std::vector<std::pair<QPointF, int>> fixes = GllFixes(path);
        if (fixes.empty())
            QSKIP(qPrintable(path + " is not there"));
        MarkerSet markers;
        double sailed = 0;
        for (std::size_t i = 0; i < fixes.size(); ++i) {
            const auto& [place, second] = fixes[i];
            const QDateTime time = kStart.addSecs(second - fixes.front().second);
            markers.add(Fix(QStringLiteral("GPS"), place.y(), place.x(), time, true));
            markers.add(Fix(QStringLiteral("mmsi:1"), place.y(), place.x(), time, false));
            if (i > 0)
                sailed += Metres(fixes[i - 1].first, place);
        }
        const Marker* own = markers.ownShip();
        QVERIFY(own);
        QCOMPARE(own->key.text, QStringLiteral("GPS"));
        QVERIFY2(sailed > 30000, qPrintable(QString::number(sailed)));
        // Thinned: far fewer points, the same way within 2 % (less the fixes' jitter), from the
        // first fix to the last.
        QVERIFY2(own->track.size() < fixes.size() / 2,
                 qPrintable(QString::number(own->track.size())));
        QVERIFY2(std::abs(TrackMetres(*own) - sailed) < sailed / 50,
                 qPrintable(QStringLiteral("%1 of %2 m").arg(TrackMetres(*own)).arg(sailed)));
        QCOMPARE(own->track.front(), fixes.front().first);
        QCOMPARE(own->track.back(), fixes.back().first);
        const Marker* other = markers.find({MarkerKey::Kind::Identity, QStringLiteral("mmsi:1")});
        QCOMPARE(other->track.size(), MarkerSet::kTrackLength);
        QVERIFY(TrackMetres(*other) < sailed / 20);
    }

    // Of fixes a second apart, a point is kept where the ship had gone ten metres from the one
    // kept before, or a minute had passed; the newest fix is always the last point.
    void trackIsThinnedByDistanceAndTime_data()
    {
        QTest::addColumn<double>("metresPerSecond");
        QTest::addColumn<int>("fixes");
        QTest::addColumn<int>("points");  // kept in the end; 0: not counted
        QTest::newRow("lying still ten minutes") << 0.0 << 601 << 11;
        QTest::newRow("drifting") << 0.05 << 601 << 11;
        QTest::newRow("at six knots") << 3.0 << 600 << 0;
        QTest::newRow("at thirty knots") << 15.0 << 600 << 600;
    }

    void trackIsThinnedByDistanceAndTime()
    {
        QFETCH(double, metresPerSecond);
        QFETCH(int, fixes);
        QFETCH(int, points);
        MarkerSet markers;
        const double degreesPerSecond = metresPerSecond / (1852.0 * 60);
        for (int i = 0; i < fixes; ++i)
            markers.add(
                Fix(QStringLiteral("own"), 60 + i * degreesPerSecond, 23, kStart.addSecs(i), true));
        const Marker& own = *markers.ownShip();
        if (points > 0)
            QCOMPARE(int(own.track.size()), points);
        QCOMPARE(own.track.back(), QPointF(23, 60 + (fixes - 1) * degreesPerSecond));
        QCOMPARE(own.trackTimes.back(), kStart.addSecs(fixes - 1));
        for (std::size_t i = 1; i + 1 < own.track.size(); ++i) {
            const double step = Metres(own.track[i - 1], own.track[i]);
            const qint64 seconds = own.trackTimes[i - 1].secsTo(own.trackTimes[i]);
            QVERIFY2(
                step > kOwnTrackStepMetres || seconds >= kOwnTrackStepSeconds,
                qPrintable(QStringLiteral("point %1: %2 m, %3 s").arg(i).arg(step).arg(seconds)));
            // Nothing left out that the rule keeps: at most one fix's move beyond it.
            QVERIFY(step <= kOwnTrackStepMetres + metresPerSecond + 0.01);
            QVERIFY(seconds <= kOwnTrackStepSeconds);
        }
    }

    // Past its bound the track keeps its hours, the old part coarser.
    void longTrackKeepsItsHours()
    {
        MarkerSet markers;
        constexpr int kFixes = 3 * int(kOwnTrackLength);
        for (int i = 0; i < kFixes; ++i)
            markers.add(Fix(QStringLiteral("own"), 0, i * 0.001, kStart.addSecs(i), true));
        const Marker& own = *markers.ownShip();
        QVERIFY(own.track.size() <= kOwnTrackLength);
        QVERIFY(own.track.size() > kOwnTrackLength / 3);
        QCOMPARE(own.trackTimes.front(), kStart);
        QCOMPARE(own.trackTimes.back(), kStart.addSecs(kFixes - 1));
        // The newest part is whole.
        QCOMPARE(own.trackTimes[own.trackTimes.size() - 2], kStart.addSecs(kFixes - 2));
    }

    // The latest sender's own ship is the one: the former one is a target as any other again,
    // its track cut to the others' length; the own ship that goes leaves none.
    void theLatestOwnShipIsTheOne()
    {
        MarkerSet markers(3);
        for (int i = 0; i < 300; ++i)
            markers.add(Fix(QStringLiteral("first"), 0, i * 0.01, kStart.addSecs(i), true));
        QCOMPARE(markers.ownShip()->key.text, QStringLiteral("first"));
        QVERIFY(markers.ownShip()->track.size() > MarkerSet::kTrackLength);
        markers.add(Fix(QStringLiteral("second"), 1, 1, kStart.addSecs(301), true));
        QCOMPARE(markers.ownShip()->key.text, QStringLiteral("second"));
        const Marker* first = markers.find({MarkerKey::Kind::Identity, QStringLiteral("first")});
        QCOMPARE(first->track.size(), MarkerSet::kTrackLength);
        // A later record of the own ship without the mark keeps it the own ship.
        markers.add(Fix(QStringLiteral("second"), 1, 1.1, kStart.addSecs(302), false));
        QCOMPARE(markers.ownShip()->key.text, QStringLiteral("second"));
        // Made room for, it goes, and no own ship is left.
        markers.add(Fix(QStringLiteral("a"), 2, 2, kStart.addSecs(303), false));
        markers.add(Fix(QStringLiteral("b"), 2, 3, kStart.addSecs(304), false));
        QVERIFY(markers.find({MarkerKey::Kind::Identity, QStringLiteral("second")}));
        markers.add(Fix(QStringLiteral("c"), 2, 4, kStart.addSecs(305), false));
        QVERIFY(!markers.find({MarkerKey::Kind::Identity, QStringLiteral("second")}));
        QVERIFY(!markers.ownShip());
    }

    // Drawn: two rings round a dot in a colour no category has, where a category's symbol would
    // fill the middle; its track shows hours back, another's half an hour.
    void ownShipHasASymbolAndATrackOfItsOwn()
    {
        for (const char* letter : kCategoryLetters)
            QVERIFY(SymbolFor(QLatin1String(letter)).colour != kOwnShipColour);
        QDateTime now = kStart;
        MapView map;
        map.setClock([&now] { return now; });
        map.resize(900, 500);
        // Two hours along 12N, eastwards from 60W; another target along 12S, the same way.
        for (int minute = 0; minute <= 120; ++minute) {
            now = kStart.addSecs(minute * 60);
            map.addPosition(Fix(QStringLiteral("own"), 12, -60 + minute * 0.3, now, true));
            map.addPosition(Fix(QStringLiteral("other"), -12, -60 + minute * 0.3, now, false));
        }
        const QImage image = map.grab().toImage();
        const MapFrame frame = map.frame();
        const QPoint centre = frame.toPixel(12, -24).toPoint();
        const QRgb own = kOwnShipColour.rgb();
        QCOMPARE(image.pixel(centre), own);
        // The ring, a symbol's radius and a half out, and the hollow between.
        const auto ownNear = [&](const QPoint& point) {
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    if (image.pixel(point + QPoint(dx, dy)) == own)
                        return true;
            return false;
        };
        QVERIFY(ownNear(centre + QPoint(0, -8)));
        QVERIFY(ownNear(centre + QPoint(0, 8)));
        QVERIFY(image.pixel(centre + QPoint(0, -5)) != own);
        // An hour and a half back: the own ship's track is drawn there, the other's is not.
        const auto drawn = [&](double latitude) {
            const QPoint point = frame.toPixel(latitude, -51).toPoint();
            const QRgb clear = image.pixel(point + QPoint(0, -5));
            for (int dy = -1; dy <= 1; ++dy)
                if (image.pixel(point + QPoint(0, dy)) != clear)
                    return true;
            return false;
        };
        QVERIFY(drawn(12));
        QVERIFY(!drawn(-12));
    }
};

QTEST_MAIN(VelmoOwnShipTest)
#include "tst_velmo_own_ship.moc"
