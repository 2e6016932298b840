// What the map shows of a target besides its place: where its course and speed take it, which
// way it points, how old its last report is on the map's own clock, and its track faded by age.

#include "velmo/map/map_layers.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_projection.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/map_view.h"
#include "velmo/map/target_age.h"
#include "velmo/map/target_motion.h"

#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <functional>
#include <optional>

namespace {

using OptionalDegrees = std::optional<double>;

// A fixed moment from which the tests count, so no result depends on the time of the run. In UTC
// no clock change can fall between it and a later time.
const QDateTime kStart(QDate(2027, 1, 4), QTime(12, 0), QTimeZone::utc());

// Passes the position through a MarkerSet, as the map does, to get a marker with these values. The
// set is gone on return, so the marker is handed back by value. The speed, in knots, borrows the
// type for degrees because it may be missing in the same way.
Marker MovingMarker(double latitude, double longitude, OptionalDegrees course,
                    OptionalDegrees speed, OptionalDegrees heading = std::nullopt)
{
    MarkerSet markers;
    PlottedPosition position{{}, latitude, longitude};
    position.identity = QStringLiteral("mmsi:244710041");
    position.course = course;
    position.speed = speed;
    position.heading = heading;
    return markers.add(position);
}

// All these targets lie at 52 N; the identity keeps them apart as markers, and the time is the one
// their age is counted from.
PlottedPosition ReceivedAt(const QString& identity, const QDateTime& time, double longitude = 4)
{
    PlottedPosition position{{}, 52, longitude};
    position.identity = identity;
    position.time = time;
    return position;
}

// A map whose clock the test turns.
struct ClockedMap {
    // Declared before the view, so it is still there for as long as the view can ask its clock.
    QDateTime now = kStart;
    MapView view;
    ClockedMap()
    {
        // The clock holds this object's address and reads the time anew at each call, so a test
        // turns it just by assigning to now.
        view.setClock([this] { return now; });
    }
};

}  // namespace

// Lets the data tables carry these types in their columns. The macro has to stand outside any
// namespace, hence its place here.
Q_DECLARE_METATYPE(OptionalDegrees)
Q_DECLARE_METATYPE(std::optional<QPointF>)
Q_DECLARE_METATYPE(TargetState)

class VelmoTargetDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void vectorEndsWhereTheTargetWillBe_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<OptionalDegrees>("course");
        QTest::addColumn<OptionalDegrees>("speed");
        QTest::addColumn<double>("minutes");
        QTest::addColumn<std::optional<QPointF>>("end");  // x longitude, y latitude
        // Six minutes at ten knots is a mile, a minute of latitude.
        QTest::newRow("north") << 0.0 << 10.0 << OptionalDegrees(0) << OptionalDegrees(10) << 6.0
                               << std::optional<QPointF>(QPointF(10, 1.0 / 60));
        // Twelve knots for half an hour is six miles, a tenth of a degree, so 51.95 becomes 51.85.
        QTest::newRow("south, half an hour")
            << 51.95 << 4.05 << OptionalDegrees(180) << OptionalDegrees(12) << 30.0
            << std::optional<QPointF>(QPointF(4.05, 51.85));
        // At 60° a mile east is two minutes of longitude.
        QTest::newRow("east at 60N") << 60.0 << 5.0 << OptionalDegrees(90) << OptionalDegrees(10)
                                     << 6.0 << std::optional<QPointF>(QPointF(5 + 2.0 / 60, 60));
        // Sixty miles are one degree, split evenly into 0.7071 north and 0.7071 west. The western
        // part is divided by the cosine of the starting latitude, giving about 0.7525 degrees of
        // longitude.
        QTest::newRow("north-west")
            << -20.0 << 0.0 << OptionalDegrees(315) << OptionalDegrees(60) << 60.0
            << std::optional<QPointF>(QPointF(-std::sqrt(0.5) / std::cos(qDegreesToRadians(20.0)),
                                              -20 + std::sqrt(0.5)));
        // Standing still is known, so the vector exists and ends where it starts. A missing course
        // or speed, as in the last two rows, gives no vector at all.
        QTest::newRow("no speed") << 51.95 << 4.05 << OptionalDegrees(87) << OptionalDegrees(0)
                                  << 6.0 << std::optional<QPointF>(QPointF(4.05, 51.95));
        QTest::newRow("no minutes") << 51.95 << 4.05 << OptionalDegrees(87) << OptionalDegrees(12)
                                    << 0.0 << std::optional<QPointF>(QPointF(4.05, 51.95));
        QTest::newRow("course missing") << 51.95 << 4.05 << OptionalDegrees() << OptionalDegrees(12)
                                        << 6.0 << std::optional<QPointF>();
        QTest::newRow("speed missing") << 51.95 << 4.05 << OptionalDegrees(87) << OptionalDegrees()
                                       << 6.0 << std::optional<QPointF>();
    }

    void vectorEndsWhereTheTargetWillBe()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(OptionalDegrees, course);
        QFETCH(OptionalDegrees, speed);
        QFETCH(double, minutes);
        QFETCH(std::optional<QPointF>, end);
        const std::optional<QPointF> found =
            VectorEnd(MovingMarker(latitude, longitude, course, speed), minutes);
        // Must come before the coordinates are looked at: once it holds, a present end guarantees
        // a present found.
        QCOMPARE(found.has_value(), end.has_value());
        if (end) {
            QVERIFY2(std::abs(found->x() - end->x()) < 1e-9,
                     qPrintable(QString::number(found->x())));
            QVERIFY2(std::abs(found->y() - end->y()) < 1e-9,
                     qPrintable(QString::number(found->y())));
        }
    }

    void symbolPointsByHeadingElseCourse_data()
    {
        QTest::addColumn<OptionalDegrees>("heading");
        QTest::addColumn<OptionalDegrees>("course");
        QTest::addColumn<OptionalDegrees>("bearing");
        QTest::newRow("heading and course")
            << OptionalDegrees(90) << OptionalDegrees(45) << OptionalDegrees(90);
        // Zero is a heading like any other; code that took it for missing would fall back to the
        // course and give 45.
        QTest::newRow("heading north")
            << OptionalDegrees(0) << OptionalDegrees(45) << OptionalDegrees(0);
        QTest::newRow("course alone")
            << OptionalDegrees() << OptionalDegrees(45) << OptionalDegrees(45);
        QTest::newRow("heading alone")
            << OptionalDegrees(200) << OptionalDegrees() << OptionalDegrees(200);
        QTest::newRow("neither") << OptionalDegrees() << OptionalDegrees() << OptionalDegrees();
    }

    void symbolPointsByHeadingElseCourse()
    {
        QFETCH(OptionalDegrees, heading);
        QFETCH(OptionalDegrees, course);
        QFETCH(OptionalDegrees, bearing);
        // A target without heading and course has no bearing, which is kept apart from pointing
        // north.
        QCOMPARE(SymbolBearing(MovingMarker(52, 4, course, OptionalDegrees(3), heading)), bearing);
    }

    // The map stretches east-west by one over the latitude's cosine: a symbol and a heading
    // line point where the vector goes.
    void bearingsTurnAsTheMapDrawsThem_data()
    {
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("angle");
        QTest::newRow("east on the Equator") << 90.0 << 0.0 << 90.0;
        QTest::newRow("north at 60N") << 0.0 << 60.0 << 0.0;
        // At 60 degrees one degree of longitude is half as long as one of latitude, so on the map
        // the eastward part doubles: the tangent becomes 2 and 45 turns into about 63.4 degrees.
        QTest::newRow("north-east at 60N") << 45.0 << 60.0 << qRadiansToDegrees(std::atan(2.0));
        QTest::newRow("south-west at 60S")
            << 225.0 << -60.0 << 180 + qRadiansToDegrees(std::atan(2.0));
        // Due north, east and west have just one part to stretch, so their angle stays the same at
        // any latitude.
        QTest::newRow("west at 60N") << 270.0 << 60.0 << 270.0;
    }

    void bearingsTurnAsTheMapDrawsThem()
    {
        QFETCH(double, bearing);
        QFETCH(double, latitude);
        QFETCH(double, angle);
        const double found = ScreenAngle(bearing, latitude);
        QVERIFY2(std::abs(found - angle) < 1e-9, qPrintable(QString::number(found)));
        // The vector's direction on the map is the symbol's.
        const MapFrame frame = ViewFrame(QRectF(0, 0, 720, 360), latitude, 0, 64);
        const Marker ship = MovingMarker(latitude, 0, bearing, 20);
        const std::optional<QPointF> end = VectorEnd(ship, 6);
        // The frame takes latitude first, while the end point holds longitude in x, hence the
        // swapped order.
        const QPointF step = frame.toPixel(end->y(), end->x()) - frame.toPixel(latitude, 0);
        // Screen y grows downwards, so it is negated to measure clockwise from the top. Adding a
        // turn before the remainder brings west from -90 to 270, as ScreenAngle gives it.
        const double drawn =
            std::fmod(qRadiansToDegrees(std::atan2(step.x(), -step.y())) + 360, 360);
        // The tolerance is wider than for the angle itself, because this one comes from the
        // difference of two pixel positions.
        QVERIFY2(std::abs(drawn - angle) < 1e-6, qPrintable(QString::number(drawn)));
    }

    // On the map the hull's bow points by the heading, else by the course.
    void hullPointsItsBearing_data()
    {
        QTest::addColumn<OptionalDegrees>("heading");
        QTest::addColumn<OptionalDegrees>("course");
        QTest::addColumn<QPoint>("bow");  // the direction the bow points to on the screen
        QTest::newRow("course east") << OptionalDegrees() << OptionalDegrees(90) << QPoint(1, 0);
        QTest::newRow("heading west, course east")
            << OptionalDegrees(270) << OptionalDegrees(90) << QPoint(-1, 0);
        QTest::newRow("heading south") << OptionalDegrees(180) << OptionalDegrees() << QPoint(0, 1);
        QTest::newRow("heading north, course south")
            << OptionalDegrees(0) << OptionalDegrees(180) << QPoint(0, -1);
    }

    void hullPointsItsBearing()
    {
        QFETCH(OptionalDegrees, heading);
        QFETCH(OptionalDegrees, course);
        QFETCH(QPoint, bow);
        // The map is painted without being shown: resize gives it a size and grab draws it into a
        // picture.
        ClockedMap map;
        map.view.resize(720, 420);
        // In the open Atlantic, clear of grid lines; standing still, so no vector.
        PlottedPosition position = ReceivedAt(QStringLiteral("mmsi:1"), kStart, -35);
        position.latitude = 10;
        position.course = course;
        position.heading = heading;
        position.speed = 0;
        map.view.addPosition(position);
        const QImage image = map.view.grab().toImage();
        const QPoint centre = map.view.frame().toPixel(10, -35).toPoint();
        // The hull is grey, as the category "_" is, unlike the sea, the labels' text and their
        // white halos.
        const auto isHull = [](QRgb pixel) {
            // White has equal channels too, so the upper limit is what keeps a halo from passing
            // for the hull.
            return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)
                   && qRed(pixel) < 0xe0;
        };
        // Four pixels are tried, each six from the centre, and just the one toward the bow may be
        // hull. A hull turned the wrong way fails twice, at the bow and where it really points.
        for (const QPoint& direction : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            // Toward the bow the hull reaches further than to either side or astern.
            const QRgb pixel = image.pixel(centre + direction * 6);
            QVERIFY2(isHull(pixel) == (direction == bow), qPrintable(QStringLiteral("%1,%2: %3")
                                                                         .arg(direction.x())
                                                                         .arg(direction.y())
                                                                         .arg(pixel, 0, 16)));
        }
    }

    // A hull copied is the hull drawn at its angle's nearest step, at either pixel ratio; one
    // copy serves each step.
    void hullCopyIsTheHullDrawn_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("drawn");  // the angle of the hull that the copy shows
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("north") << 0.0 << 0.0 << qreal(1);
        QTest::newRow("a step, ratio 2") << 213.0 << 213.0 << qreal(2);
        // The rows fit steps of 3 degrees: 214.2 / 3 is 71.4, which rounds to step 71, or 213.
        QTest::newRow("between steps: the nearest") << 214.2 << 213.0 << qreal(1);
        // 359 / 3 rounds to 120, a full turn, which has to come out as the copy for 0 and not as
        // one of its own.
        QTest::newRow("just short of a turn: north") << 359.0 << 0.0 << qreal(2);
        QTest::newRow("negative") << -90.0 << 270.0 << qreal(1);
    }
    void hullCopyIsTheHullDrawn()
    {
        QFETCH(double, angle);
        QFETCH(double, drawn);
        QFETCH(qreal, ratio);
        const QColor colour(0x2a, 0x6f, 0xb0);
        const auto picture = [ratio](const std::function<void(QPainter&)>& draw) {
            // The picture is 40 by 40 in logical units at either ratio. With the ratio set on the
            // image, the centre at 20,20 and the size 6 mean the same in both.
            QImage image(QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter);
            return image;
        };
        HullCopies copies;
        const QImage copied = picture([&](QPainter& painter) {
            DrawHullCopy(painter, copies, colour, QPointF(20, 20), 6, angle);
        });
        // The picture is thrown away; the call is made for its effect on the copies. Asking for
        // the step's own angle must find the copy made for the angle in between, so the count
        // stays at one.
        picture([&](QPainter& painter) {
            DrawHullCopy(painter, copies, colour, QPointF(20, 20), 6, drawn);
        });
        QCOMPARE(copies.size(), std::size_t(1));
        const QImage direct = picture(
            [&](QPainter& painter) { DrawHull(painter, colour, QPointF(20, 20), 6, drawn); });
        // Alike to a rounding of the blend, pixel by pixel.
        int differing = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb one = copied.pixel(x, y), other = direct.pixel(x, y);
                // Alpha, red, green and blue in turn, each allowed to differ by up to 2.
                for (const int shift : {24, 16, 8, 0})
                    if (std::abs(int((one >> shift) & 0xff) - int((other >> shift) & 0xff)) > 2) {
                        ++differing;
                        // A pixel counts once, however many of its channels differ.
                        break;
                    }
            }
        QVERIFY2(differing == 0, qPrintable(QString::number(differing)));
    }

    // Age counts from when the map received the position, on its clock, not from the fix time.
    void silentTargetsFadeAreLostAndGo_data()
    {
        // The limits are the defaults, 180, 600 and 1800 seconds, each tried one second before and
        // one after. What happens at the exact second is left open.
        QTest::addColumn<qint64>("silentSeconds");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<TargetState>("state");
        QTest::addColumn<QString>("age");
        QTest::newRow("fresh") << qint64(0) << true << TargetState::Live << "received 0 s ago";
        QTest::newRow("before fading")
            << qint64(179) << true << TargetState::Live << "received 2 min 59 s ago";
        QTest::newRow("fading") << qint64(181) << true << TargetState::Fading
                                << "received 3 min 01 s ago";
        QTest::newRow("before lost")
            << qint64(599) << true << TargetState::Fading << "received 9 min 59 s ago";
        QTest::newRow("lost") << qint64(601) << true << TargetState::Lost
                              << "lost, last received 10 min 01 s ago";
        QTest::newRow("before removed")
            << qint64(1799) << true << TargetState::Lost << "lost, last received 29 min 59 s ago";
        // A removed target has no marker left to ask, so the state and the age of this row are not
        // looked at.
        QTest::newRow("removed") << qint64(1801) << false << TargetState::Lost << QString();
    }

    void silentTargetsFadeAreLostAndGo()
    {
        QFETCH(qint64, silentSeconds);
        QFETCH(bool, kept);
        QFETCH(TargetState, state);
        QFETCH(QString, age);
        ClockedMap map;
        const MarkerKey key{MarkerKey::Kind::Identity, QStringLiteral("mmsi:1")};
        PlottedPosition position = ReceivedAt(key.text, kStart);
        // A replayed fix from years ago ages from its receipt all the same.
        map.view.addPosition(position);
        // Added while the clock still reads kStart, but carrying the later time. It ends up live
        // because its age runs from that time, not from the moment of this call.
        map.view.addPosition(ReceivedAt(QStringLiteral("mmsi:2"), kStart.addSecs(silentSeconds)));
        map.now = kStart.addSecs(silentSeconds);
        // Removal happens in this call, so the clock must be turned first.
        map.view.ageMarkers();
        const Marker* marker = map.view.markers().find(key);
        QCOMPARE(marker != nullptr, kept);
        // The second target has age zero in every row and always stays, which shows that just the
        // silent one is taken away.
        QCOMPARE(map.view.markers().size(), kept ? 2u : 1u);
        if (!marker)
            return;
        QCOMPARE(map.view.stateOf(*marker), state);
        QVERIFY2(map.view.toolTipFor(*marker).contains(age),
                 qPrintable(map.view.toolTipFor(*marker)));
        // The one that spoke since is live.
        QCOMPARE(map.view.stateOf(map.view.markers().byRecency().back()), TargetState::Live);
    }

    void settingsNameTheLimits()
    {
        QTemporaryDir directory;
        QSettings settings(directory.filePath("velmo.ini"), QSettings::IniFormat);
        // With nothing stored the default of six minutes applies.
        QCOMPARE(ReadTargetDisplaySettings(settings).vectorMinutes, 6.0);
        // Given as text, which is how an ini file holds its numbers.
        settings.setValue("targets/vectorMinutes", "12");
        settings.setValue("targets/fadeAfterSeconds", 60);
        settings.setValue("targets/lostAfterSeconds", "soon");  // not a number: the default
        settings.setValue("targets/removedAfterSeconds", 300);  // before lost: raised to it
        settings.setValue("targets/trackSeconds", -5);
        const TargetDisplaySettings read = ReadTargetDisplaySettings(settings);
        QCOMPARE(read.vectorMinutes, 12.0);
        QCOMPARE(read.ages.fadeAfterSeconds, 60);
        QCOMPARE(read.ages.lostAfterSeconds, 600);
        QCOMPARE(read.ages.removedAfterSeconds, 600);
        // A negative span is refused like a word that is no number, and the default is used.
        QCOMPARE(read.ages.trackSeconds, TargetAgeLimits().trackSeconds);
        ClockedMap map;
        map.view.setDisplaySettings(read);
        map.view.addPosition(ReceivedAt(QStringLiteral("mmsi:1"), kStart));
        map.now = kStart.addSecs(61);
        // At 61 seconds the target fades because of the limit of 60 read above; by the default of
        // 180 it would still be live.
        QCOMPARE(map.view.stateOf(map.view.markers().byRecency().front()), TargetState::Fading);
        map.now = kStart.addSecs(601);
        map.view.ageMarkers();
        // Lost and removed are both 600 here, so a target goes at 601 seconds without being shown
        // as lost in between.
        QVERIFY(map.view.markers().empty());
    }

    // A track's shade is its age: a long track received within the last minute is dark from end
    // to end; one whose older part is old fades there; what is older than the span is not drawn.
    void tracksFadeByTime_data()
    {
        QTest::addColumn<qint64>("oldestSeconds");
        QTest::addColumn<int>("oldestAlpha");  // at the track's oldest end; 0 not drawn
        QTest::newRow("all recent") << qint64(60) << 220;
        QTest::newRow("old end") << qint64(29 * 60) << 84;
        QTest::newRow("older than the span") << qint64(40 * 60) << 0;
    }

    // Draws one track straight along a parallel and reads its opacity near both ends, so the shade
    // can be tied to the age of each part.
    void tracksFadeByTime()
    {
        QFETCH(qint64, oldestSeconds);
        QFETCH(int, oldestAlpha);
        const QDateTime now = kStart;
        MarkerSet markers;
        // A hundred points along 30N, from 90W eastwards, the newest received now.
        constexpr int kPoints = 100;
        for (int i = 0; i < kPoints; ++i) {
            PlottedPosition position{QStringLiteral("ship"), 30, -90 + 1.5 * i};
            // The times are spread evenly over the points, from oldestSeconds ago at the first to
            // now at the hundredth; dividing by 99 makes the last one exact.
            position.time = now.addSecs(-oldestSeconds + oldestSeconds * i / (kPoints - 1));
            markers.add(position);
        }
        const MapFrame frame = ViewFrame(QRectF(0, 0, 720, 360), 0, 0, 1);
        QImage image(720, 360, QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground the alpha read back is that of the stroke alone.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        TrackStrokes tracks(frame, 1);
        tracks.add(markers.byRecency().back(), QColor(0, 0, 255), 5, now,
                   TargetAgeLimits().trackSeconds);
        tracks.draw(painter);
        // Ends the painting before the pixels are read.
        painter.end();
        // 89 W lies within the first stretch, between the points at 90 W and 88.5 W, so the pixel
        // is not at the very tip of the line.
        const QPoint oldest = frame.toPixel(30, -89).toPoint();
        const QPoint newest = frame.toPixel(30, -90 + 1.5 * (kPoints - 2)).toPoint();
        // The newest part has full strength in every row, even where the oldest part is past the
        // span and left out: a track is cut by age, not dropped whole.
        QCOMPARE(qAlpha(image.pixel(newest)), 220);
        QCOMPARE(qAlpha(image.pixel(oldest)), oldestAlpha);
    }
};

// MapView is a widget and needs the application object that this macro creates before the first
// test runs.
QTEST_MAIN(VelmoTargetDisplayTest)
#include "tst_velmo_target_display.moc"
