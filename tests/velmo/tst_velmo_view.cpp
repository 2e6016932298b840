// Velmo's window without DDE: the bounded request log, the map's projection and
// what it tells a screen reader, and the window's controls.

#include "velmo/app/server_window.h"
#include "velmo/map/map_export.h"
#include "velmo/map/map_graticule.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_measures.h"
#include "velmo/map/map_projection.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/map_view.h"
#include "velmo/map/shore_atlas.h"
#include "velmo/map/shore_drawing.h"
#include "velmo/requests/received_request.h"
#include "velmo/requests/request_log.h"
#include "velmo/targets/target_list_model.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace {

// Builds a frame that counts as valid whatever the reader made of its text: the check is filled in
// by hand after reading. Only label and position are set, so a test that needs a category, tag,
// time or client sets it on the result.
ReceivedRequest ValidFrame(const std::string& label, double latitude, double longitude)
{
    // The NUL is appended as a string of length one. Written as a literal "\0" it would add
    // nothing, because text from a char pointer ends before its first NUL.
    ReceivedRequest request = ReadExecuteData("frame " + label + std::string(1, '\0'));
    request.conversation = 1;
    request.check.valid = true;
    request.check.label = label;
    request.check.latitude = latitude;
    request.check.longitude = longitude;
    return request;
}

// The counterpart of ValidFrame: it sets the reason but leaves the valid flag as the reader
// returned it, so the command must be one that the reader does not accept. Conversation 2 keeps
// its rows apart from the valid frames' conversation 1.
ReceivedRequest RefusedFrame(const std::string& command, const std::string& reason)
{
    ReceivedRequest request = ReadExecuteData(command);
    request.conversation = 2;
    request.check.reason = reason;
    return request;
}

// Reads a cell as a view does, through the model's index and the default display role. A cell
// without a value becomes an empty string, so tests can compare it with QString().
QString Cell(const RequestLog& log, int row, int column)
{
    return log.data(log.index(row, column)).toString();
}

// Empty when the window takes at most 90 % of its screen's room; otherwise its size and the room.
QString BeyondNinetyPercent(const QWidget& window)
{
    // The available geometry leaves out what the desktop keeps for itself, such as a task bar. The
    // window's width and height do not include the frame drawn by the window manager.
    const QSize room = window.screen()->availableGeometry().size();
    if (window.width() <= room.width() * 0.9 && window.height() <= room.height() * 0.9)
        return {};
    // The result is verdict and message in one: callers check that it is empty and print it when
    // it is not.
    return QString("%1x%2 on %3x%4")
        .arg(window.width())
        .arg(window.height())
        .arg(room.width())
        .arg(room.height());
}

// Unlike ValidFrame, this lets the reader judge the line, so a latitude of 95 gives a refused
// request with its reason. The line number turns up in that reason, and the poke number ties
// records to one row of the table. Records made with the default poke 0 share that number.
ReceivedRequest Record(const std::string& line, std::size_t lineNumber = 1, std::uint64_t poke = 0)
{
    ReceivedRequest request = ReadRecordLine({lineNumber, line});
    // The record is used without a check, so the reader must return one for a refused line too.
    request.record->poke = poke;
    request.conversation = 1;
    request.time = QDateTime::currentDateTimeUtc();
    return request;
}

// Key of a marker known by a frame's label. A marker known by a record's identity has another kind
// of key, so equal texts do not make equal keys.
MarkerKey LabelKey(const QString& label)
{
    return {MarkerKey::Kind::Label, label};
}

}  // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table of rows for the slot of the same name, which runs once per row and
// reads its values with QFETCH. The class has no fields, so a test makes the map, log or window it
// needs and passes nothing on to the next.
class VelmoViewTest : public QObject {
    Q_OBJECT
private slots:
    // Five requests into a log of three leave requests 3, 4 and 5, with the oldest in row 0 and
    // the newest in row 2.
    void logKeepsTheNewestUpToItsCapacity()
    {
        RequestLog log(3);
        for (int i = 1; i <= 5; ++i)
            log.append(RefusedFrame("request " + std::to_string(i), "too short"));
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(Cell(log, 0, RequestLog::Command), QString("request 3"));
        QCOMPARE(Cell(log, 2, RequestLog::Command), QString("request 5"));
        // The counters go on past the capacity: they tell how many requests came, not how many
        // rows are left.
        QCOMPARE(log.receivedCount(), 5);
        QCOMPARE(log.refusedCount(), 5);
    }

    // One valid and one refused request show what the columns hold for both outcomes, and a third
    // shows the client's name once it is known.
    void logShowsVerdictBytesAndEscapedCommand()
    {
        RequestLog log;
        log.append(ValidFrame("AB_CD", -34.25, 123.45678));
        // The length 6 is given because the text holds a NUL: a, CR, LF, b, the byte E9 and the
        // NUL. Without it the string would end before the NUL, and the Bytes column would have
        // nothing to report about the ending.
        log.append(RefusedFrame(std::string("a\r\nb\xe9\0", 6), "checksum 5C, expected 5D"));
        QCOMPARE(Cell(log, 0, RequestLog::Verdict), QString("Acknowledged"));
        QCOMPARE(Cell(log, 1, RequestLog::Verdict), QString("Not processed"));
        QCOMPARE(Cell(log, 1, RequestLog::Reason), QString("checksum 5C, expected 5D"));
        QCOMPARE(Cell(log, 0, RequestLog::Label), QString("AB_CD"));
        // Positions show five decimals, so -34.25 is filled up with zeros.
        QCOMPARE(Cell(log, 0, RequestLog::Latitude), QString("-34.25000"));
        QCOMPARE(Cell(log, 0, RequestLog::Longitude), QString("123.45678"));
        // A refused frame has no label to show; the cell is empty rather than a guess from the
        // command.
        QCOMPARE(Cell(log, 1, RequestLog::Label), QString());
        // The count includes the closing NUL, while the command below is shown without it. CR and
        // LF appear as two-character escapes and the single byte E9 as é, although alone it would
        // not be valid UTF-8.
        QCOMPARE(Cell(log, 1, RequestLog::Bytes), QString("6 bytes, ended by a NUL"));
        QCOMPARE(Cell(log, 1, RequestLog::Command), QString("a\\r\\nb\u00e9"));
        // The client by its conversation until the bus has told its program and process.
        QCOMPARE(Cell(log, 1, RequestLog::Client), QString("conversation 2"));
        // With a client set, the name replaces the conversation number in the Client column.
        ReceivedRequest named = ValidFrame("EF_GH", 0, 0);
        named.client = "client_Velmo[4242]";
        log.append(named);
        QCOMPARE(Cell(log, 2, RequestLog::Client), QString("client_Velmo[4242]"));
        QCOMPARE(log.headerData(RequestLog::Client, Qt::Horizontal).toString(), QString("Client"));
        // Only the second of the three requests was refused; the valid ones must not raise this
        // counter.
        QCOMPARE(log.refusedCount(), 1);
    }

    void projectsPositions_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QPointF>("point");
        // Map area 360 x 180 at (10, 20): one pixel per degree.
        QTest::newRow("north-west corner") << 90.0 << -180.0 << QPointF(10, 20);
        QTest::newRow("south-east corner") << -90.0 << 180.0 << QPointF(370, 200);
        QTest::newRow("null island in the centre") << 0.0 << 0.0 << QPointF(190, 110);
        // Longitude grows to the right and latitude upwards, while pixel rows grow downwards: x =
        // 10 + (123.45678 + 180) = 313.45678 and y = 20 + (90 + 34.25) = 144.25.
        QTest::newRow("demonstration frame") << -34.25 << 123.45678 << QPointF(313.45678, 144.25);
    }
    void projectsPositions()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QPointF, point);
        // QPointF compares with a small tolerance, so rounding in the projection does not fail the
        // test.
        QCOMPARE(WorldFrame(QRectF(10, 20, 360, 180)).toPixel(latitude, longitude), point);
    }

    void mapAreaIsTwoToOneAndCentred_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QRectF>("area");
        // The shorter side decides. A height of 100 allows a width of 200, and the remaining 300
        // is halved to give left = 150. In the tall case a width of 200 allows a height of 100,
        // and the remaining 200 gives top = 100.
        QTest::newRow("wide bounds") << QRectF(0, 0, 500, 100) << QRectF(150, 0, 200, 100);
        QTest::newRow("tall bounds") << QRectF(0, 0, 200, 300) << QRectF(0, 100, 200, 100);
        QTest::newRow("exact fit with offset") << QRectF(5, 5, 400, 200) << QRectF(5, 5, 400, 200);
    }
    void mapAreaIsTwoToOneAndCentred()
    {
        QFETCH(QRectF, bounds);
        QFETCH(QRectF, area);
        // The area is the largest rectangle twice as wide as high within the bounds, because the
        // world spans 360 degrees by 180. Bounds that already have this shape come back unchanged,
        // offset included.
        QCOMPARE(MapArea(bounds), area);
    }

    // At 96 dpi (8 pt) and 144 dpi (12 pt), in small and large windows, zoomed out
    // and in: every label inside the widget, off the map, clear of every other,
    // and the corners labelled.
    void axisLabelsNeverCollide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("span");
        // Four sizes, two font sizes and five spans make 40 rows. The row's name carries its
        // values, so that a failure tells which combination broke.
        for (const QSize size :
             {QSize(360, 200), QSize(700, 360), QSize(900, 330), QSize(2000, 1100)})
            for (const double points : {8.0, 12.0})
                for (const double span : {360.0, 100.0, 10.0, 1.0, 0.05})
                    QTest::addRow("%dx%d, %g pt, %g degrees", size.width(), size.height(), points,
                                  span)
                        << size << points << span;
    }
    void axisLabelsNeverCollide()
    {
        QFETCH(QSize, size);
        QFETCH(double, points);
        QFETCH(double, span);
        // The font goes both to the map and to the metrics used for placing the labels. With two
        // different fonts the measured label boxes would not fit the frame they are checked
        // against.
        QFont font;
        font.setPointSizeF(points);
        MapView map;
        map.setFont(font);
        map.resize(size);
        MapFrame frame = map.frame();
        if (span < 360) {  // zoomed: the same area showing span degrees of longitude around 10.3
                           // E, 40.7 N
            const double degrees = span * frame.area.height() / frame.area.width();
            // Degrees of latitude are taken from the area's shape, so that a degree has the same
            // length both ways. In an area twice as wide as high, a span of 10 degrees gives 5 of
            // latitude: west 5.3, east 15.3, north 43.2 and south 38.2.
            frame.west = 10.3 - span / 2;
            frame.east = 10.3 + span / 2;
            frame.north = 40.7 + degrees / 2;
            frame.south = frame.north - degrees;
        }
        const QRectF widget(QPointF(0, 0), QSizeF(size));
        const Graticule graticule = PlaceGraticule(frame, QFontMetricsF(font), widget);

        // Keeps the loop below from passing on an empty or nearly empty list of labels.
        QVERIFY(graticule.labels.size() >= 2);
        for (std::size_t i = 0; i < graticule.labels.size(); ++i) {
            const AxisLabel& label = graticule.labels[i];
            QVERIFY2(widget.contains(label.rect), qPrintable(label.text));
            // Rectangles that only touch do not intersect, so a label may lie directly against the
            // map's edge or against its neighbour.
            QVERIFY2(!label.rect.intersects(frame.area), qPrintable(label.text));
            // Comparing with the earlier labels only is enough: each pair is met once, when the
            // later of the two is reached.
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY2(!label.rect.intersects(graticule.labels[j].rect),
                         qPrintable(label.text + " over " + graticule.labels[j].text));
        }
        // Only the unzoomed frame ends at the poles and at 180 degrees, so only there can the
        // corner labels be expected. The exact comparison holds because the span comes unchanged
        // from the data row.
        if (span == 360) {
            const auto has = [&](const QString& text) {
                return std::any_of(graticule.labels.begin(), graticule.labels.end(),
                                   [&](const AxisLabel& label) { return label.text == text; });
            };
            QVERIFY(has(QStringLiteral("90°S")));
            QVERIFY(has(QStringLiteral("180°W")));
            QVERIFY(has(QStringLiteral("180°E")));
            QVERIFY(has(QStringLiteral("90°N")));
        }
    }

    void anglesInDegreesAndMinutes_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        // The expected texts are plain literals in a QString column; Qt Test converts them from
        // UTF-8, which keeps the degree and minute signs intact. Zero has no letter for either
        // direction.
        QTest::newRow("zero") << 0.0 << 1800.0 << "0°"
                              << "0°";
        QTest::newRow("whole degrees") << -45.0 << 2700.0 << "45°S"
                                       << "45°W";
        QTest::newRow("edge") << 90.0 << 1800.0 << "90°N"
                              << "90°E";
        // The sign becomes the letter and the fraction becomes minutes: 0.25 × 60 = 15.
        QTest::newRow("minutes") << -34.25 << 15.0 << "34°15′S"
                                 << "34°15′W";
        // The step decides whether minutes are shown, not the angle. A whole 12 degrees still
        // reads 12°00′ at a step of 30, so that it matches neighbours at half degrees, while the
        // rows with steps of 1800 and 2700 show degrees alone.
        QTest::newRow("minutes of a whole degree") << 12.0 << 30.0 << "12°00′N"
                                                   << "12°00′E";
    }
    void anglesInDegreesAndMinutes()
    {
        QFETCH(double, degrees);
        QFETCH(double, step);
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QCOMPARE(LatitudeText(degrees, step), latitude);
        QCOMPARE(LongitudeText(degrees, step), longitude);
    }

    // No line runs through the message: no row or column of its plate is drawn
    // over from end to end.
    void waitingMessageIsNotStruckThrough()
    {
        MapView map;
        map.resize(700, 360);
        // The grabbed picture is indexed with the widget's coordinates here and in later tests,
        // which holds when a device pixel equals a logical one.
        const QImage image = map.grab().toImage();
        // The aligned rectangle is rounded outwards to whole pixels; taking 3 off at each side
        // keeps the plate's edge out of the scan, where a border would look like a line across it.
        const QRect plate = map.messageRect().toAlignedRect().adjusted(3, 3, -3, -3);
        // A plate too small to scan would let the loops below pass without proving anything.
        QVERIFY(plate.width() > 20 && plate.height() > 10);
        // The plate has to cover the crossing of the two middle lines. Elsewhere there would be no
        // line to keep away from the message, and the scan would show nothing.
        QVERIFY(plate.contains(map.frame().toPixel(0, 0).toPoint()));  // where the Equator meets 0°
        const QRgb base = map.palette().color(QPalette::Base).rgb();
        // Counts the pixels along one row or column that differ from the plate's background.
        // Letters cover only part of a row, whereas a line covers nearly the whole of it, so the
        // limit is nine tenths: more than 180 of 200 pixels. The start point is a copy that the
        // loop moves along.
        const auto drawnOver = [&](QPoint from, QPoint step, int count) {
            int drawn = 0;
            for (int i = 0; i < count; ++i, from += step)
                drawn += image.pixel(from) != base;
            return drawn > count * 9 / 10;
        };
        for (int y = plate.top(); y <= plate.bottom(); ++y)
            QVERIFY2(!drawnOver({plate.left(), y}, {1, 0}, plate.width()),
                     qPrintable(QString::number(y)));
        for (int x = plate.left(); x <= plate.right(); ++x)
            QVERIFY2(!drawnOver({x, plate.top()}, {0, 1}, plate.height()),
                     qPrintable(QString::number(x)));
    }

    void mapFillsLandAndLeavesSeaPlain_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("land");
        QTest::newRow("central Australia") << -25.0 << 134.0 << true;
        QTest::newRow("France") << 48.0 << 2.0 << true;
        QTest::newRow("Tasman Sea") << -34.0 << 152.0 << false;
        // The Caspian lies inside a continent, so filling the outer shoreline alone would paint it
        // as land. The row holds only if water within land is drawn as water.
        QTest::newRow("Caspian Sea") << 42.0 << 51.0 << false;
    }
    void mapFillsLandAndLeavesSeaPlain()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, land);
        // The atlas is declared before the map because the map is given its address. Locals are
        // destroyed in reverse order, so the atlas outlives the map that points to it.
        ShoreAtlas atlas(GSHHG_DIR, {});
        MapView map;
        map.setShoreAtlas(&atlas);
        map.resize(900, 480);
        const QImage image = map.grab().toImage();
        const QPoint point = map.frame().toPixel(latitude, longitude).toPoint();
        // The colour must match exactly, so the test points lie away from shorelines, where edge
        // pixels could be blended.
        QCOMPARE(image.pixelColor(point), land ? kLandColour : kWaterColour);
    }

    // A second position for a label moves its marker instead of adding one, and brings the newer
    // category and tag with it.
    void oneMarkerPerLabelWithItsTrack()
    {
        MarkerSet markers;
        markers.add({"ONE", 1, 2, "A", "T1"});
        markers.add({"TWO", 10, 20, "B", "T2"});
        markers.add({"ONE", 3, 4, "C", "T3"});
        QCOMPARE(markers.size(), std::size_t(2));
        // The order runs from the longest unmoved to the latest moved. ONE came first but moved
        // again after TWO, so it stands at the back.
        const Marker& one = markers.byRecency().back();
        QCOMPARE(one.label, QString("ONE"));
        QCOMPARE(one.latitude(), 3.0);
        QCOMPARE(one.longitude(), 4.0);
        QCOMPARE(one.category, QString("C"));  // the last frame's
        QCOMPARE(one.tag, QString("T3"));
        // Track points are x and y, that is longitude before latitude: latitude 1 and longitude 2
        // are stored as {2, 1}, the reverse of the order in which a position is given.
        QCOMPARE(one.track, (std::deque<QPointF>{{2, 1}, {4, 3}}));
        QCOMPARE(markers.byRecency().front().label, QString("TWO"));
    }

    // Of 150 positions the track keeps the last 100, numbers 51 to 150, with the oldest in front.
    // The expected values repeat the multiplication by 0.01 so that both sides are computed alike.
    void trackKeepsTheLastPositions()
    {
        MarkerSet markers;
        for (int i = 1; i <= 150; ++i)
            markers.add({"SHIP", i * 0.01, 0});
        const Marker* ship = markers.find(LabelKey("SHIP"));
        QVERIFY(ship);
        QCOMPARE(ship->track.size(), MarkerSet::kTrackLength);
        QCOMPARE(ship->track.front().y(), 51 * 0.01);
        QCOMPARE(ship->latitude(), 150 * 0.01);
    }

    // With room for two, A is moved after B was added, so B is the longest unmoved when C needs a
    // place. Dropping by order of arrival would remove A instead.
    void leastRecentlyMovedMarkerGoesFirst()
    {
        MarkerSet markers(2);
        markers.add({"A", 1, 1});
        markers.add({"B", 2, 2});
        markers.add({"A", 3, 3});
        markers.add({"C", 4, 4});
        QCOMPARE(markers.size(), std::size_t(2));
        QVERIFY(markers.find(LabelKey("A")));
        QVERIFY(!markers.find(LabelKey("B")));
        QVERIFY(markers.find(LabelKey("C")));
    }

    void oneMarkerPerRecordIdentity()
    {
        // The bound of three is reached exactly further down and then passed by one, which shows
        // that nothing is dropped before it must be.
        MarkerSet markers(3);
        // A record without a name is labelled by its identity, until its name comes; one that
        // comes without the name again keeps it.
        markers.add({{}, 1, 2, "_", {}, {}, {}, "mmsi:244710041"});
        // The identity, last in the list, decides which marker this is. The name becomes the
        // marker's label, and the nameless record after it must not take it away again.
        markers.add({"ANNA", 1.5, 2.5, "_", {}, {}, {}, "mmsi:244710041"});
        markers.add({{}, 2, 3, "_", {}, {}, {}, "mmsi:244710041"});
        QCOMPARE(markers.size(), std::size_t(1));
        const Marker& ship = markers.byRecency().back();
        QCOMPARE(ship.label, QString("ANNA"));
        // The three positions form one track, although the marker's label changed between the
        // first and the second.
        QCOMPARE(ship.track.size(), std::size_t(3));
        // A frame's label is a key apart from a record's identity of the same text, and two
        // identities apart whatever their names.
        markers.add({"mmsi:244710041", 5, 6});
        markers.add({"ANNA", 7, 8, "_", {}, {}, {}, "mmsi:211000001"});
        QCOMPARE(markers.size(), std::size_t(3));
        QVERIFY(markers.find({MarkerKey::Kind::Identity, "mmsi:244710041"}));
        // The frame went to its own marker at latitude 5. If the key were the text alone, it would
        // have moved the ship with that identity.
        QCOMPARE(markers.find(LabelKey("mmsi:244710041"))->latitude(), 5.0);
        QCOMPARE(markers.droppedCount(), std::size_t(0));
        // Beyond the bound the longest lost goes, counted.
        markers.add({"NEW", 9, 9});
        // The named ship moved last before the label and the second ANNA were added, so it is
        // first in line when NEW comes.
        QVERIFY(!markers.find({MarkerKey::Kind::Identity, "mmsi:244710041"}));
        QCOMPARE(markers.droppedCount(), std::size_t(1));
    }

    void mapDescribesItsMarkers()
    {
        MapView map;
        QCOMPARE(map.accessibleDescription(), QString("No markers"));
        map.addPosition({"ONE", 1, 2});
        // The description follows at a later display frame, so the check is repeated while events
        // run. A position without a category is listed in the legend as Other.
        QTRY_COMPARE(map.accessibleDescription(),
                     QString("1 marker; last: ONE at 1.00000, 2.00000; legend: Other (star)"));
        map.addPosition({"AB_CD", -34.25, 123.45678});
        // Moving ONE again makes it the last one told, although AB_CD is the newer marker. The
        // count stays at two.
        map.addPosition({"ONE", 5, 6});
        QTRY_COMPARE(map.accessibleDescription(),
                     QString("2 markers; last: ONE at 5.00000, 6.00000; legend: Other (star)"));
        QVERIFY(!map.accessibleName().isEmpty());
    }

    // A flood of positions, batch after batch, is told to a screen reader at the next
    // display frame, as it is drawn, not once a batch or a position.
    void mapTellsAFloodAtTheNextFrame()
    {
        MapView map;
        for (int batch = 0; batch < 10; ++batch) {
            std::vector<PlottedPosition> positions;
            // The same hundred labels come in all ten batches, with the batch as latitude and the
            // label's number as longitude. The final position is therefore L99 at 9, 99.
            for (int i = 0; i < 100; ++i)
                positions.push_back({QString("L%1").arg(i), double(batch), double(i)});
            map.addPositions(positions);
            // No event has been handled since the map was made, so the old text must still stand.
            // A new text here would mean that the map describes itself once per batch.
            QCOMPARE(map.accessibleDescription(), QString("No markers"));
        }
        // The markers themselves are up to date at once; only drawing and telling wait for the
        // frame.
        QCOMPARE(map.markers().size(), std::size_t(100));
        // Told with their clusters: a degree apart, the markers lie on one another.
        QTRY_VERIFY2(map.accessibleDescription().startsWith("100 markers; ")
                         && map.accessibleDescription().contains(" clusters of ")
                         && map.accessibleDescription().contains(
                             "; last: L99 at 9.00000, 99.00000; legend: Other (star)"),
                     qPrintable(map.accessibleDescription()));
    }

    // Symbols must differ as pairs of shape and colour, and also in colour alone. Other tests here
    // find a marker by the colour of its pixels and could not do so if two categories shared one.
    void eachCategoryHasItsOwnSymbol()
    {
        std::vector<std::pair<int, QRgb>> seen;
        for (const char* letter : kCategoryLetters) {
            const CategorySymbol symbol = SymbolFor(QLatin1String(letter));
            const std::pair<int, QRgb> key{int(symbol.shape), symbol.colour.rgb()};
            QVERIFY2(std::find(seen.begin(), seen.end(), key) == seen.end(), letter);
            QVERIFY2(std::none_of(seen.begin(), seen.end(),
                                  [&](const auto& other) { return other.second == key.second; }),
                     letter);
            seen.push_back(key);
        }
        // Ties the test to eleven categories: a change of the list has to be made here too.
        QCOMPARE(seen.size(), std::size_t(11));
    }

    void viewFrameZoomsAndStaysInsideTheWorld_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRectF>("degrees");  // west, north, east - west, south - north
        QTest::addColumn<QRectF>("area");
        // Bounds 720 x 400 at (10, 20): the world is 720 x 360, two pixels a degree.
        QTest::newRow("whole world")
            << 0.0 << 0.0 << 1.0 << QRectF(-180, 90, 360, -180) << QRectF(10, 40, 720, 360);
        // At zoom 2 a degree takes 4 pixels, so 720 x 400 pixels show 180 by 100 degrees: from 90
        // W to 90 E and from 50 N to 50 S. The area now fills the bounds, where at zoom 1 the
        // world's 360 rows left 20 free above and below.
        QTest::newRow("twice") << 0.0 << 0.0 << 2.0 << QRectF(-90, 50, 180, -100)
                               << QRectF(10, 20, 720, 400);
        // At zoom 4 a degree takes 8 pixels and the view spans 90 by 50 degrees. Centred on 89,
        // 179 it would reach past the pole and past 180 E, so it is pushed back until its north is
        // 90 and its east 180, which puts west at 90.
        QTest::newRow("held inside at the north-east")
            << 89.0 << 179.0 << 4.0 << QRectF(90, 90, 90, -50) << QRectF(10, 20, 720, 400);
        // The same towards the other corner: west stops at -180 and south at -90, which puts north
        // at -40.
        QTest::newRow("held inside at the south-west")
            << -89.0 << -179.0 << 4.0 << QRectF(-180, -40, 90, -50) << QRectF(10, 20, 720, 400);
    }
    void viewFrameZoomsAndStaysInsideTheWorld()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, zoom);
        QFETCH(QRectF, degrees);
        QFETCH(QRectF, area);
        const MapFrame frame = ViewFrame(QRectF(10, 20, 720, 400), latitude, longitude, zoom);
        QCOMPARE(frame.area, area);
        // The four limits are packed into one rectangle in order to be compared at once. Its
        // height is negative because south is less than north.
        QCOMPARE(
            QRectF(frame.west, frame.north, frame.east - frame.west, frame.south - frame.north),
            degrees);
        // The scale follows the zoom alone, also where the view was pushed back to stay inside the
        // world.
        QCOMPARE(frame.pixelsPerDegree(), 2 * zoom);
    }

    void zoomKeepsThePlaceUnderThePointer()
    {
        MapView map;
        map.resize(900, 480);
        const MapFrame before = map.frame();
        // The place is chosen off the centre: zooming about the middle of the map by mistake would
        // move it.
        const QPointF pointer = before.toPixel(-25, 134);
        map.zoomBy(8, pointer);
        const MapFrame after = map.frame();
        QCOMPARE(map.zoom(), 8.0);
        QVERIFY(QLineF(after.toPixel(-25, 134), pointer).length() < 1e-6);
        // Eight times closer would show 45 degrees if the area kept its width. The zoomed area may
        // grow into room that the 2:1 world left free, so the limit is the looser 360 / 7, about
        // 51 degrees.
        QVERIFY(after.east - after.west < 360.0 / 7);
    }

    void keysZoomPanFitAndShowTheWorld()
    {
        MapView map;
        map.resize(900, 480);
        map.addPosition({"ONE", 40, 10});
        map.addPosition({"TWO", 41, 12});
        // Plus and minus must undo each other exactly: 1 to 1.5 and back to 1.
        QTest::keyClick(&map, Qt::Key_Plus);
        QCOMPARE(map.zoom(), 1.5);
        QTest::keyClick(&map, Qt::Key_Minus);
        QCOMPARE(map.zoom(), 1.0);
        QTest::keyClick(&map, Qt::Key_F);
        const MapFrame fitted = map.frame();
        // The markers are 1 degree of latitude and 2 of longitude apart, a small part of the
        // world's 360, so fitting them has to zoom in far. The loop below checks that neither was
        // cut off by it.
        QVERIFY(map.zoom() > 50);
        for (const Marker& marker : map.markers().byRecency())
            QVERIFY(fitted.area.contains(fitted.toPixel(marker.latitude(), marker.longitude())));
        // The fitted view lies well inside the world, so a step to the right or upwards has room
        // and is not held back by the world's edge.
        QTest::keyClick(&map, Qt::Key_Right);
        QVERIFY(map.frame().west > fitted.west);
        QTest::keyClick(&map, Qt::Key_Up);
        QVERIFY(map.frame().north > fitted.north);
        QTest::keyClick(&map, Qt::Key_Home);
        QCOMPARE(map.zoom(), 1.0);
        // West at -180 shows that Home undoes the panning as well as the zoom.
        QCOMPARE(map.frame().west, -180.0);
    }

    // The map repaints from a picture of itself until what it shows changes: each new
    // position, each selection shows at the next repaint; a track shows from its first
    // step.
    void repaintShowsEachChange()
    {
        MapView map;
        map.resize(900, 500);
        // Takes a fresh picture at each call, so a call is also a repaint. The place is projected
        // anew with the present frame.
        const auto colourAt = [&map](double latitude, double longitude) {
            return map.grab().toImage().pixel(map.frame().toPixel(latitude, longitude).toPoint());
        };
        const QRgb colour = SymbolFor("S").colour.rgb();
        map.addPosition({"ONE", 10, -30, "S"});
        QCOMPARE(colourAt(10, -30), colour);
        // Read before the second position comes: 10 N 10 E lies on the way from 30 W to 50 E,
        // where the track's step will run.
        const QRgb sea = colourAt(10, 10);
        map.addPosition({"ONE", 10, 50, "S"});
        QCOMPARE(colourAt(10, 50), colour);
        QVERIFY(colourAt(10, 10) != sea);  // the track's one step
        // The marker has left its old place; only its track may still be seen there.
        QVERIFY(colourAt(10, -30) != colour);
        // Ten pixels expressed in degrees: the point just west of the marker where the selection's
        // ring is looked for.
        const double ring = 10 / map.frame().pixelsPerDegree();
        // Taken after the move, because the track runs through this point too. Read earlier, the
        // difference below could come from the track instead of the ring.
        const QRgb beforeRing = colourAt(10, 50 - ring);
        map.setSelected(LabelKey("ONE"));
        QVERIFY(colourAt(10, 50 - ring) != beforeRing);
    }

    // Under a flood the scene is built again only as often as its cost allows; once the
    // flood ends, the screen shows the marker where its last frame put it, not where it was.
    void floodEndsWithTheMarkerOnScreenAtItsLatestPosition_data()
    {
        QTest::addColumn<int>("labels");
        QTest::newRow("one label") << 1;
        QTest::newRow("200 labels") << 200;
        QTest::newRow("2,000 labels") << 2000;
    }
    void floodEndsWithTheMarkerOnScreenAtItsLatestPosition()
    {
        QFETCH(int, labels);
        MapView map;
        map.resize(900, 500);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        // Reads the pixel from the screen and not from a grab of the map: a grab would make the
        // map paint itself and so hide a picture that was left stale.
        const auto onScreen = [&map](double latitude, double longitude) {
            const QPoint place = map.frame().toPixel(latitude, longitude).toPoint();
            return map.screen()
                ->grabWindow(map.winId(), place.x(), place.y(), 1, 1)
                .toImage()
                .pixel(0, 0);
        };
        // The flood keeps south of the Equator, steps far apart, every batch one event loop's turn.
        for (int batch = 0; batch < 40; ++batch) {
            std::vector<PlottedPosition> positions;
            // Latitudes run from -10 to -79 and longitudes from -180 to 179. In batch 1, label L0
            // stands at -17, -143, far from where batch 0 put it, at -10, -180.
            for (int i = 0; i < labels; ++i)
                positions.push_back({QString("L%1").arg(i), -10.0 - (batch * 7 + i) % 70,
                                     double((batch * 37 + i * 11) % 360 - 180), "S"});
            map.addPositions(positions);
            // Handling events between batches lets the map paint in the middle of the flood, which
            // is the state the last position has to overcome.
            QCoreApplication::processEvents();
        }
        // North of the Equator, where the flood put no marker, so a marker's colour at this spot
        // belongs to this last position.
        map.addPosition({"L0", 30, 50, "S"});
        const QRgb colour = SymbolFor("S").colour.rgb();
        // Paced by the scene's cost, which a loaded machine makes longer.
        constexpr int kPacedWaitMs = 20000;
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(30, 50), colour, kPacedWaitMs);
        // A repaint asked for before the last position may draw it already; the description
        // follows at the paced frame, with the scale as drawn.
        const QString count = labels == 1 ? QString("1 marker") : QString("%1 markers").arg(labels);
        // Compares only the beginning and the end, since what is said about clusters may stand
        // between them. The measures are computed from the present frame and font, so the expected
        // text fits whatever scale the map has.
        const auto told = [&map, &count] {
            const QString description = map.accessibleDescription();
            return description.startsWith(count + "; ")
                   && description.endsWith("; last: L0 at 30.00000, 50.00000; legend: Sailing "
                                           "(circle); "
                                           + DescribeMeasures(map.frame(), map.font(), nullptr));
        };
        QTRY_VERIFY_WITH_TIMEOUT(told(), kPacedWaitMs);
    }

    // A marker outside the view shows as an arrow at the edge on its side.
    void markerOffTheViewPointsFromTheEdge()
    {
        MapView map;
        map.resize(900, 500);
        map.addPosition({"PARIS", 48.85, 2.35, "T"});
        map.addPosition({"SYDNEY", -33.9, 151.2, "S"});
        // Zooms in about a place near Paris, which stays in view and drives Sydney out of it.
        map.zoomBy(12, map.frame().toPixel(48, 2));
        const MapFrame frame = map.frame();
        // Without this the coloured pixels could be the marker itself and not an arrow.
        QVERIFY(!frame.area.contains(frame.toPixel(-33.9, 151.2)));
        const QImage image = map.grab().toImage();
        // Paris has category T, whose colour differs, so pixels of this colour can only come from
        // Sydney's arrow.
        const QRgb colour = SymbolFor("S").colour.rgb();
        int inBand = 0, elsewhere = 0;
        const QRect area = frame.area.toAlignedRect();
        // What lies between the area and this smaller rectangle is a band 20 pixels wide along the
        // edge. The arrow's pixels are counted separately for the band and for the inside, where
        // there must be none.
        const QRect inside = area.adjusted(20, 20, -20, -20);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) == colour)
                    ++(inside.contains(x, y) ? elsewhere : inBand);
        QVERIFY(inBand > 0);
        QCOMPARE(elsewhere, 0);
        // It lies on the side towards Sydney: the south-east.
        int east = 0;
        // Counts again in the quarter right of and below the centre. An equal count means that no
        // part of the arrow lies on another side.
        for (int y = area.center().y(); y <= area.bottom(); ++y)
            for (int x = area.center().x(); x <= area.right(); ++x)
                east += image.pixel(x, y) == colour;
        QCOMPARE(east, inBand);
    }

    // The wheel and a touchpad's pinch zoom about the pointer; a drag pans.
    void pointerZoomsAndPans()
    {
        MapView map;
        map.resize(900, 480);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        const QPointF paris = map.frame().toPixel(48.85, 2.35);
        // A wheel notch is 120 units, so 240 makes two notches. Each multiplies the zoom by 1.25,
        // which gives 1.5625.
        QWheelEvent wheel(paris, map.mapToGlobal(paris), {}, QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&map, &wheel);
        QCOMPARE(map.zoom(), 1.25 * 1.25);
        QVERIFY(QLineF(map.frame().toPixel(48.85, 2.35), paris).length() < 1e-6);

        // The gesture's value is the change of scale, not the scale: 1.0 means one more time the
        // present size, so the zoom doubles to 3.125.
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                  2, paris, paris, map.mapToGlobal(paris), 1.0, {}, 1);
        QApplication::sendEvent(&map, &pinch);
        QCOMPARE(map.zoom(), 1.25 * 1.25 * 2);
        QVERIFY(QLineF(map.frame().toPixel(48.85, 2.35), paris).length() < 1e-6);

        // The start is rounded to a whole pixel, but the check below uses only the difference of
        // the two points, so the rounding does not count against the tolerance.
        const QPoint from = paris.toPoint(), to = from + QPoint(50, -30);
        QTest::mousePress(&map, Qt::LeftButton, {}, from);
        // In a move event the held button stands among the pressed buttons, while the button that
        // caused the event is none. Built this way it is a drag and not a hover.
        QMouseEvent drag(QEvent::MouseMove, QPointF(to), map.mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&map, &drag);
        QTest::mouseRelease(&map, Qt::LeftButton, {}, to);
        QVERIFY(QLineF(map.frame().toPixel(48.85, 2.35), paris + QPointF(to - from)).length()
                < 1e-6);
    }

    // The place under a pointer that stays still is told again when the view moves under it.
    void pointerPlaceFollowsTheView()
    {
        MapView map;
        map.resize(900, 480);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        // Records what the map says about the pointer's place; the last entry is the one that a
        // status bar would show.
        QSignalSpy told(&map, &MapView::pointerPositionChanged);
        const QPointF pointer = map.frame().toPixel(48.85, 2.35);
        QMouseEvent move(QEvent::MouseMove, pointer, map.mapToGlobal(pointer), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&map, &move);
        QCOMPARE(told.takeLast().at(0).toString(), PositionText(48.85, 2.35));
        // Zooms about another place than the pointer's. Zooming about the pointer would keep the
        // place under it, and there would be nothing new to tell.
        map.zoomBy(8, map.frame().toPixel(-34, 151));
        const MapFrame view = map.frame();
        // Undoes the projection by hand: the distance from the area's left edge divided by the
        // scale is the number of degrees east of west. Latitude is counted down from north in the
        // same way.
        const double longitude =
            view.west + (pointer.x() - view.area.left()) / view.pixelsPerDegree();
        const double latitude =
            view.north - (pointer.y() - view.area.top()) / view.pixelsPerDegree();
        // The pointer has to be over the map still, or the right answer would be no place at all.
        QVERIFY(view.area.contains(pointer));
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.takeLast().at(0).toString(), PositionText(latitude, longitude));
        // Makes sure that the two texts differ, so that repeating the first one could not have
        // passed.
        QVERIFY(PositionText(latitude, longitude) != PositionText(48.85, 2.35));
    }

    // Hovering a marker names it, with its category, tag and the frame's time; the
    // place under the pointer shows in the window's status bar, and goes off the map.
    void hoverTellsAboutAMarker()
    {
        ServerWindow window;
        window.resize(900, 700);
        ReceivedRequest request = ValidFrame("AB_CD", -34.25, 123.45678);
        request.check.category = "A";
        request.check.tag = "ACARS";
        request.time = QDateTime::currentDateTime();
        request.client = "client_Velmo[4242]";
        window.showRequest(request);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MapView* map = window.map();
        const QPoint marker = map->frame().toPixel(-34.25, 123.45678).toPoint();
        QMouseEvent move(QEvent::MouseMove, QPointF(marker), map->mapToGlobal(QPointF(marker)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(map, &move);
        // The tip appears only after a delay and through events, so the test waits up to five
        // seconds for it.
        QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
        // The tip gives the position in degrees and minutes: 0.25 × 60 = 15.00, and 0.45678 × 60 =
        // 27.4068, shown as 27.41.
        for (const char* part : {"AB_CD", "category A", "tag ACARS", "34°15.00′S 123°27.41′E",
                                 "client client_Velmo[4242]"})
            QVERIFY2(QToolTip::text().contains(QString::fromUtf8(part)), part);
        const auto* statusBar = window.findChild<QStatusBar*>();
        QVERIFY(statusBar);
        const auto* pointer = statusBar->findChild<QLabel*>("pointer");
        QVERIFY(pointer && pointer->isVisible());
        // The pointer stands on a whole pixel near the marker, and at this scale a pixel is a good
        // part of a degree. Only the degrees and the letter are compared, not the minutes.
        QVERIFY2(pointer->text().startsWith(QString::fromUtf8("34°"))
                     && pointer->text().contains(QString::fromUtf8("′S 123°")),
                 qPrintable(pointer->text()));
        // Three pixels past the lower right corner of the map's area, but still sent to the map
        // widget, so it must notice by itself that the pointer has left the area.
        const QPoint offMap = map->frame().area.bottomRight().toPoint() + QPoint(3, 3);
        QMouseEvent away(QEvent::MouseMove, QPointF(offMap), map->mapToGlobal(QPointF(offMap)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(map, &away);
        QCOMPARE(pointer->text(), QString());
    }

    // With a record marked as its sender's own ship, the status bar gives the range and bearing
    // from it to the place under the pointer; a frame is never an own ship.
    void statusGivesTheRangeFromTheOwnShip()
    {
        ServerWindow window;
        window.resize(900, 700);
        window.showRequest(ValidFrame("FRAME", 52.05, 4.05));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MapView* map = window.map();
        // Brings the view close to 52 N 4 E at zoom 100, so that the places used below lie within
        // it.
        map->restoreView({52, 4, 100});
        const auto* range = window.findChild<QLabel*>("pointerRange");
        QVERIFY(range);
        // Sends the unrounded point, so the place under the pointer is the asked one and the range
        // can be checked to two decimals.
        const auto pointAt = [map](double latitude, double longitude) {
            const QPointF point = map->frame().toPixel(latitude, longitude);
            QMouseEvent move(QEvent::MouseMove, point, map->mapToGlobal(point), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(map, &move);
        };
        // Only a frame has come so far, and there is nothing to measure from: the label is empty
        // and hidden.
        pointAt(52.1, 4);
        QCOMPARE(range->text(), QString());
        QVERIFY(!range->isVisible());
        window.showRequest(Record("id=own;lat=52;lon=4;own=1;name=OWN"));
        pointAt(52.1, 4);
        // From 52 N to 52.1 N is 0.1 degree or 6 minutes of latitude, and a minute is about one
        // nautical mile. The place lies due north, so the bearing is 000.
        QCOMPARE(range->text(), QString::fromUtf8("6.00 nmi, 000° from own ship"));
        QVERIFY(range->isVisible());
        // With the pointer gone there is no place to measure to, so the label must be emptied and
        // hidden again, although the own ship is still known.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(map, &leave);
        QCOMPARE(range->text(), QString());
        QVERIFY(!range->isVisible());
    }

    void positionInDegreesAndMinutes_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("text");
        QTest::newRow("south-east") << -34.25 << 123.45678 << "34°15.00′S 123°27.41′E";
        // The minutes keep two digits before the point: 0.01 × 60 = 0.6 is written 00.60.
        // Otherwise 2°0.60′ would line up differently from 48°30.00′.
        QTest::newRow("north-west") << 48.5 << -2.01 << "48°30.00′N 2°00.60′W";
        // The minutes come to 59.9999994, which rounds to 60.00. The carry has to reach the
        // degrees, giving 10°00.00′ and not 9°60.00′.
        QTest::newRow("rounds up to a whole degree") << 9.99999999 << 0.0 << "10°00.00′N 0°00.00′";
    }
    void positionInDegreesAndMinutes()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, text);
        QCOMPARE(PositionText(latitude, longitude), text);
    }

    void windowPlotsOnlyValidFrames()
    {
        ServerWindow window;
        QCOMPARE(window.windowTitle(), QString("Velmo"));
        window.showRequest(ValidFrame("AB_CD", -34.25, 123.45678));
        window.showRequest(RefusedFrame("junk", "too few fields"));
        // The table is filled at a later frame, so the row count is awaited. Both requests get a
        // row; the map takes the valid one alone.
        QTRY_COMPARE(window.log()->rowCount(), 2);
        QCOMPARE(window.map()->markers().size(), std::size_t(1));
        QCOMPARE(window.map()->markers().byRecency().back().label, QString("AB_CD"));
    }

    // A poke is one request: one row of the table, however many records it carried and also
    // when its records come in two batches; each record still reaches the map and the list.
    void tableHoldsOneRowPerPoke()
    {
        ServerWindow window;
        // Poke 1 starts with three records, the second with a latitude out of range.
        window.showRequests({Record("id=a;lat=1;lon=2", 1, 1), Record("id=b;lat=95;lon=2", 2, 1),
                             Record("id=c;lat=3;lon=4", 3, 1)});
        // The fourth record of poke 1 comes in a later batch, together with a frame. It has to
        // join the row that its poke already has instead of opening another.
        window.showRequests({Record("id=d;lat=5;lon=6", 4, 1), ValidFrame("AB_CD", 10, 20)});
        window.showRequests({Record("id=a;lat=1.1;lon=2", 1, 2), Record("id=e;lat=7;lon=8", 2, 2)});
        // Three rows in order of arrival: poke 1, the frame and poke 2.
        QTRY_COMPARE(window.log()->rowCount(), 3);
        const RequestLog& log = *window.log();
        // One refused record is enough to give the whole poke this verdict, and the reason names
        // the line it stood on.
        QCOMPARE(Cell(log, 0, RequestLog::Verdict), QString("Not processed"));
        QCOMPARE(Cell(log, 0, RequestLog::Bytes), QString("4 records, 1 refused"));
        QCOMPARE(Cell(log, 0, RequestLog::Reason),
                 QString("line 2: latitude 95 out of range [-90, 90]"));
        // A row that stands for several records has no single position, so the cell stays empty.
        QCOMPARE(Cell(log, 0, RequestLog::Latitude), QString());
        QCOMPARE(Cell(log, 1, RequestLog::Label), QString("AB_CD"));
        QCOMPARE(Cell(log, 2, RequestLog::Verdict), QString("Acknowledged"));
        QCOMPARE(Cell(log, 2, RequestLog::Bytes), QString("2 records, 0 refused"));
        QCOMPARE(log.receivedCount(), 3);
        QCOMPARE(log.refusedCount(), 1);
        // The targets are a, c, d, e and AB_CD. Record b was refused, and a came twice but is one
        // target.
        QCOMPARE(window.map()->markers().size(), std::size_t(5));
        QCOMPARE(window.targetList()->model()->rowCount(), 5);
    }

    void statusSaysWhenTheOldestRowsGo()
    {
        ServerWindow window;
        auto* status = window.findChild<QLabel*>("status");
        QVERIFY(!status->text().contains("dropped"));
        const int capacity = window.log()->capacity();
        QCOMPARE(capacity, 100000);
        // Appended to the log directly, without passing through the window: filling 100,000 rows
        // and three more leaves the window's status still to be brought up to date.
        for (int i = 0; i < capacity + 3; ++i)
            window.log()->append(RefusedFrame("x", "1 field, expected 7"));
        // This one goes through the window, which makes it refresh the status. It is the 100,004th
        // row, so four have been dropped.
        window.showRequest(RefusedFrame("x", "1 field, expected 7"));
        QTRY_VERIFY2(status->text().contains("the oldest 4 rows dropped, 100000 kept"),
                     qPrintable(status->text()));
        QCOMPARE(window.log()->rowCount(), capacity);
    }

    // Rows that the log could not take are counted in the status, with the last reason.
    void statusSaysWhatTheLogLost()
    {
        ServerWindow window;
        auto* status = window.findChild<QLabel*>("status");
        QVERIFY(!status->text().contains("not logged"));
        // The rows lost are given as a number since the last report. One row takes the singular.
        window.showLogLoss(1, "the log's reader lags by more than 16384 KiB");
        QVERIFY2(status->text().endsWith(
                     "  ·  1 row not logged: the log's reader lags by more than 16384 KiB"),
                 qPrintable(status->text()));
        // The three are added to the one before, while the reason is replaced: the status shows
        // four rows and only the latest cause.
        window.showLogLoss(3, "cannot write the log: No space left on device");
        QVERIFY2(status->text().endsWith(
                     "  ·  4 rows not logged: cannot write the log: No space left on device"),
                 qPrintable(status->text()));
    }

    // A flood of requests reaches the table in one insertion per display frame, not one
    // per request, the oldest going in one removal.
    void aFloodIsOneInsertionPerFrame()
    {
        ServerWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir folder;
        // The settings live in a file of the test's own folder, so a user's real settings are
        // neither read nor changed.
        QSettings settings(folder.filePath("Velmo.conf"), QSettings::IniFormat);
        settings.setValue("table/maximumRows", 600);
        window.restoreSettings(settings);
        QSignalSpy inserted(window.log(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(window.log(), &QAbstractItemModel::rowsRemoved);
        for (int i = 0; i < 1000; ++i)
            window.showRequest(ValidFrame("L" + std::to_string(i % 7), i % 80, i % 170));
        QCOMPARE(window.map()->markers().size(), std::size_t(7));  // the map has them at once
        QTRY_COMPARE(window.log()->receivedCount(), 1000);
        // The thousand requests came without events in between, so they have to arrive as a single
        // insertion. Views would otherwise do their work a thousand times.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(window.log()->rowCount(), 600);
        // Of the requests 0 to 999 the last 600 are kept, so row 0 is number 400.
        QCOMPARE(window.log()->at(0).check.latitude, double(400 % 80));
        for (int i = 0; i < 100; ++i)
            window.showRequest(RefusedFrame("x", "1 field, expected 7"));
        QTRY_COMPARE(window.log()->receivedCount(), 1100);
        QCOMPARE(inserted.count(), 2);
        // The one removal belongs to the second flood, whose 100 rows push out the oldest 100. The
        // first met an empty table and must not insert more than 600 rows only to remove them
        // again.
        QCOMPARE(removed.count(), 1);
        // Row 0 is now request 500, with latitude 500 % 80 = 20.
        QCOMPARE(window.log()->at(0).check.latitude, double(500 % 80));
    }

    // The bound of the table's rows is a setting; one that is not a positive whole number
    // leaves the usual bound.
    void rowBoundIsASetting_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("bound");
        QTest::newRow("small") << QVariant(3) << 3;
        // Settings files hold text, so a number may come as a string, even with a space before it.
        QTest::newRow("as text") << QVariant(" 7") << 7;
        QTest::newRow("zero") << QVariant(0) << 100000;
        QTest::newRow("negative") << QVariant(-5) << 100000;
        QTest::newRow("not a number") << QVariant("many") << 100000;
        // The text is a whole number but larger than an int can hold; it must be refused and not
        // cut down to some other number.
        QTest::newRow("beyond an int") << QVariant("99999999999") << 100000;
    }
    void rowBoundIsASetting()
    {
        QFETCH(QVariant, value);
        QFETCH(int, bound);
        QTemporaryDir folder;
        QSettings settings(folder.filePath("Velmo.conf"), QSettings::IniFormat);
        settings.setValue("table/maximumRows", value);
        ServerWindow window;
        for (int i = 0; i < 10; ++i)
            window.showRequest(RefusedFrame("x" + std::to_string(i), "1 field, expected 7"));
        // The ten rows have to be in the table before the settings are read, so that a smaller
        // bound must shorten a table already filled.
        QTRY_COMPARE(window.log()->rowCount(), 10);
        window.restoreSettings(settings);
        QCOMPARE(window.log()->capacity(), bound);
        QCOMPARE(window.log()->rowCount(), std::min(bound, 10));
        // The oldest went: the first row kept is the bound-th from the end.
        QCOMPARE(window.log()->at(0).command, "x" + std::to_string(10 - std::min(bound, 10)));
        auto* status = window.findChild<QLabel*>("status");
        // A bound of 3 drops 10 - 3 = 7 rows and the status says so. With a bound of 100000
        // nothing went and the word must not appear.
        if (bound < 10)
            QVERIFY2(status->text().contains(
                         QString("the oldest %1 rows dropped, %2 kept").arg(10 - bound).arg(bound)),
                     qPrintable(status->text()));
        else
            QVERIFY2(!status->text().contains("dropped"), qPrintable(status->text()));
        // One more request shows that the new bound also holds for later rows and that the newest
        // is the one kept.
        window.showRequest(RefusedFrame("last", "1 field, expected 7"));
        QTRY_COMPARE(window.log()->receivedCount(), 11);
        QCOMPARE(window.log()->rowCount(), std::min(bound, 11));
        QCOMPARE(window.log()->at(window.log()->rowCount() - 1).command, std::string("last"));
        QSettings saved(folder.filePath("Velmo.conf"), QSettings::IniFormat);
        window.saveSettings(saved);
        // What is saved is the bound in use, not the text that was read: " 7" is stored as 7, and
        // an unusable value is replaced by 100000.
        QCOMPARE(saved.value("table/maximumRows").toInt(), bound);
    }

    // In a narrow window the table scrolls: the verdict and the command keep their width.
    void verdictAndCommandAreNeverElided()
    {
        ServerWindow window;
        window.showRequest(
            RefusedFrame("0 -34.25000 123.45678 AB_CD A ACARS 5C", "checksum 5C, expected 5D"));
        window.resize(420, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Measured in the table's own font, since the column widths have to hold text drawn with
        // it.
        const QFontMetrics metrics(window.table()->font());
        QVERIFY(window.table()->columnWidth(RequestLog::Verdict)
                > metrics.horizontalAdvance("Not processed"));
        QVERIFY(window.table()->columnWidth(RequestLog::Command)
                > metrics.horizontalAdvance("0 -34.25000 123.45678 AB_CD A ACARS 5C"));
    }

    void filterKeepsRowsByLabelTagOrVerdict_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << "" << 3;
        // The filter ignores case and matches part of a cell: ab_c finds AB_CD.
        QTest::newRow("label") << "ab_c" << 1;
        QTest::newRow("tag") << "ACARS" << 2;
        QTest::newRow("verdict") << "not processed" << 1;
        QTest::newRow("nothing") << "zzz" << 0;
    }
    void filterKeepsRowsByLabelTagOrVerdict()
    {
        QFETCH(QString, filter);
        QFETCH(int, rows);
        ServerWindow window;
        ReceivedRequest first = ValidFrame("AB_CD", -34.25, 123.45678),
                        second = ValidFrame("EF", 1, 2);
        first.check.tag = second.check.tag = "ACARS";
        window.showRequest(first);
        window.showRequest(second);
        window.showRequest(RefusedFrame("junk", "1 field, expected 7"));
        // Waits for the rows first, so that an empty result comes from the filter and not from a
        // table not yet filled.
        QTRY_COMPARE(window.log()->rowCount(), 3);
        auto* field = window.findChild<QLineEdit*>("requestFilter");
        QVERIFY(field);
        field->setText(filter);
        // Counted in the table's model, which holds the rows let through, and not in the log.
        QCOMPARE(window.table()->model()->rowCount(), rows);
    }

    void markerAndRowsSelectEachOther()
    {
        ServerWindow window;
        window.resize(900, 700);
        window.showRequest(ValidFrame("ONE", 40, 10));
        window.showRequest(ValidFrame("TWO", -20, 120));
        window.showRequest(ValidFrame("ONE", 41, 11));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MapView* map = window.map();
        const MapFrame frame = map->frame();
        // Clicks where the marker is now, at its second position.
        QTest::mouseClick(map, Qt::LeftButton, {}, frame.toPixel(41, 11).toPoint());
        QCOMPARE(map->selected(), LabelKey("ONE"));
        const QModelIndexList rows = window.table()->selectionModel()->selectedRows();
        // ONE has a single marker but sent two frames, so both rows are selected.
        QCOMPARE(rows.size(), 2);
        for (const QModelIndex& row : rows)
            QCOMPARE(row.siblingAtColumn(RequestLog::Label).data().toString(), QString("ONE"));

        // At 16 times the view spans about 22 degrees around 0, 0, so TWO at 20 S 120 E is out of
        // sight. Choosing its row must then bring it to the centre.
        map->zoomBy(16, frame.toPixel(0, 0));
        window.table()->selectRow(1);  // TWO
        QCOMPARE(map->selected(), LabelKey("TWO"));
        const MapFrame centred = map->frame();
        QVERIFY(QLineF(centred.toPixel(-20, 120), centred.area.center()).length() < 1);
    }

    // The target list: one row per target; a row chosen centres its marker, a marker clicked
    // chooses its row, also when the list is sorted otherwise than it was filled.
    void targetRowAndMarkerSelectEachOther()
    {
        ServerWindow window;
        window.resize(900, 700);
        window.showRequest(Record("id=mmsi:2;lat=-20;lon=120;name=ZULU"));
        // The same identity comes twice, first without a name: the list must end with one row for
        // it, called ALPHA.
        window.showRequest(Record("id=mmsi:1;lat=40;lon=10"));
        window.showRequest(Record("id=mmsi:1;lat=41;lon=11;name=ALPHA;sog=12"));
        window.showRequest(ValidFrame("mmsi:1", 0, 0));  // a label: a target of its own
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView* list = window.targetList();
        // Three targets: the identities mmsi:2 and mmsi:1, and the frame whose label happens to
        // read mmsi:1.
        QTRY_COMPARE(list->model()->rowCount(), 3);
        QCOMPARE(list->accessibleName(), QString("Targets"));
        // ALPHA alone gave a speed, so sorting downwards puts it on top. The order now differs
        // from the one in which the targets came.
        list->sortByColumn(TargetListModel::Speed, Qt::DescendingOrder);
        QCOMPARE(list->model()->index(0, TargetListModel::Name).data().toString(),
                 QString("ALPHA"));

        MapView* map = window.map();
        map->zoomBy(16, map->frame().toPixel(0, 0));
        // Looks the row up by name in the sorted list, because its number has changed. The first
        // match is taken unchecked, so ZULU must be there.
        const int zulu =
            list->model()
                ->match(list->model()->index(0, TargetListModel::Name), Qt::DisplayRole, "ZULU")[0]
                .row();
        list->selectRow(zulu);
        const MarkerKey zuluKey{MarkerKey::Kind::Identity, "mmsi:2"};
        QCOMPARE(map->selected(), zuluKey);
        const MapFrame centred = map->frame();
        QVERIFY(QLineF(centred.toPixel(-20, 120), centred.area.center()).length() < 1);

        // The view is still close around ZULU; the whole world has to be shown before ALPHA's
        // marker can be clicked.
        map->showWorld();
        QTest::mouseClick(map, Qt::LeftButton, {}, map->frame().toPixel(41, 11).toPoint());
        QCOMPARE(map->selected(), (MarkerKey{MarkerKey::Kind::Identity, "mmsi:1"}));
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        // Both name and identity are checked, since the frame labelled mmsi:1 could otherwise be
        // taken for the ship.
        QCOMPARE(rows[0].siblingAtColumn(TargetListModel::Identity).data().toString(),
                 QString("mmsi:1"));
        QCOMPARE(rows[0].siblingAtColumn(TargetListModel::Name).data().toString(),
                 QString("ALPHA"));
    }

    void windowFitsItsScreen()
    {
        ServerWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Measured once the window is on screen, when it has the size it was really given.
        const QString oversize = BeyondNinetyPercent(window);
        QVERIFY2(oversize.isEmpty(), qPrintable(oversize));
    }

    // What a person left, the next run shows again: the window's size and the map's view.
    void remembersItsSizeAndTheMapView()
    {
        QTemporaryDir folder;
        QSettings settings(folder.filePath("Velmo.conf"), QSettings::IniFormat);
        MapViewState left;
        {
            // The inner scope ends the first window before the second is made, so the second can
            // know only what the settings hold.
            ServerWindow first;
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            first.resize(700, 500);
            first.map()->zoomBy(8, first.map()->frame().toPixel(10, 20));
            // Kept from the running window, to compare the second one with what was seen rather
            // than with what was written.
            left = first.map()->viewState();
            first.saveSettings(settings);
        }
        QCOMPARE(left.zoom, 8.0);
        ServerWindow second;
        second.restoreSettings(settings);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCOMPARE(second.size(), QSize(700, 500));
        const MapViewState shown = second.map()->viewState();
        QCOMPARE(shown.zoom, left.zoom);
        // The centre is compared with a tolerance, while the zoom has to come back as the same
        // number.
        QVERIFY(std::abs(shown.latitude - left.latitude) < 1e-6);
        QVERIFY(std::abs(shown.longitude - left.longitude) < 1e-6);
    }

    // The split between the map and the lists, moved by a person, is the next run's; a state
    // that cannot be read leaves the first split, as a fresh window makes it.
    void remembersTheSplit()
    {
        QTemporaryDir folder;
        QSettings settings(folder.filePath("Velmo.conf"), QSettings::IniFormat);
        QList<int> first, moved;
        {
            ServerWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            auto* split = window.findChild<QSplitter*>("mapAndLists");
            QVERIFY(split);
            first = split->sizes();
            QCOMPARE(first.size(), 2);
            // A fresh window gives the map more room than the lists.
            QVERIFY2(first[0] > first[1],
                     qPrintable(QString("%1, %2").arg(first[0]).arg(first[1])));
            split->setSizes({first[0] - 60, first[1] + 60});
            // The splitter may adjust the sizes it is asked for, so the result is read back. The
            // next line makes sure that something moved, or the comparison with a later run would
            // prove nothing.
            moved = split->sizes();
            QVERIFY(moved != first);
            window.saveSettings(settings);
        }
        // Stands for the next run: a new window that takes the settings before it is shown. If the
        // window does not appear, the empty list fails the comparison.
        const auto shownSplit = [&settings] {
            ServerWindow window;
            window.restoreSettings(settings);
            window.show();
            return QTest::qWaitForWindowExposed(&window)
                       ? window.findChild<QSplitter*>("mapAndLists")->sizes()
                       : QList<int>();
        };
        QCOMPARE(shownSplit(), moved);
        // These bytes are not a state that a splitter can restore, so the window must fall back to
        // the sizes it has without one.
        settings.setValue("window/split", QByteArray("not a state"));
        QCOMPARE(shownSplit(), first);
    }

    void rememberedSizeFitsTheScreen_data()
    {
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<QVariant>("zoom");
        // Only the size is unusable here; the zoom of 2 must survive although the size is cut
        // down.
        QTest::newRow("larger than the screen") << QVariant(QSize(5000, 4000)) << QVariant(2.0);
        QTest::newRow("not a size, no zoom") << QVariant("big") << QVariant("near");
        // Both values have the right type but lie out of range, unlike the row before, where they
        // are not numbers at all.
        QTest::newRow("negative size, zoom beyond the limit")
            << QVariant(QSize(-5, -5)) << QVariant(1e9);
    }
    void rememberedSizeFitsTheScreen()
    {
        QFETCH(QVariant, size);
        QFETCH(QVariant, zoom);
        QTemporaryDir folder;
        QSettings settings(folder.filePath("Velmo.conf"), QSettings::IniFormat);
        settings.setValue("window/size", size);
        settings.setValue("map/zoom", zoom);
        ServerWindow window;
        window.restoreSettings(settings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString oversize = BeyondNinetyPercent(window);
        QVERIFY2(oversize.isEmpty(), qPrintable(oversize));
        // A bad size must not leave the window too narrow for its content either.
        QVERIFY(window.width() >= window.minimumSizeHint().width());
        const double shown = window.map()->viewState().zoom;
        QVERIFY(shown >= 1 && shown <= MapView::kMaxZoom);
        // The one row with a usable zoom. The others need only end up between 1 and the largest
        // zoom.
        if (zoom.toDouble() == 2.0)
            QCOMPARE(shown, 2.0);
    }

    void savesTheMapAsPngAndSvg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("begins");
        QTest::newRow("PNG") << "map.png" << QByteArray("\x89PNG");
        // The suffix is in capitals, so the choice of format must not depend on case.
        QTest::newRow("SVG") << "map.SVG" << QByteArray("<?xml");
    }
    void savesTheMapAsPngAndSvg()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, begins);
        MapView map;
        map.resize(700, 380);
        map.addPosition({"AB_CD", -34.25, 123.45678, "A"});
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QString problem;
        QVERIFY2(SaveMapPicture(map, path, problem), qPrintable(problem));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.startsWith(begins));
        if (name.endsWith(".png")) {
            // The PNG is as large as the widget; the SVG is checked by its text instead.
            QCOMPARE(QImage::fromData(content).size(), QSize(700, 380));
        } else {
            QVERIFY(content.contains("<svg"));
            QVERIFY(content.contains("AB_CD"));  // the description names the last marker
        }
    }

    void refusesToSaveTheMapWhereItCannot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown suffix") << "map.gif";
        // The temporary folder is new and empty, so the subfolder does not exist and the file
        // cannot be opened for writing.
        QTest::newRow("missing folder, PNG") << "missing/map.png";
        QTest::newRow("missing folder, SVG") << "missing/map.svg";
    }
    void refusesToSaveTheMapWhereItCannot()
    {
        QFETCH(QString, name);
        MapView map;
        map.resize(400, 240);
        QTemporaryDir folder;
        QString problem;
        QVERIFY(!SaveMapPicture(map, folder.filePath(name), problem));
        // A refusal comes with a text to show, and no file may be left under the name asked for.
        QVERIFY(!problem.isEmpty());
        QVERIFY(!QFile::exists(folder.filePath(name)));
    }

    void fileMenuSavesLogAndMap()
    {
        ServerWindow window;
        QStringList actions;
        // Gathers the actions of every menu found below the window. The ampersands belong to the
        // texts: they mark the access keys. A new action in any of these menus has to be added to
        // the list below.
        for (const QMenu* menu : window.findChildren<QMenu*>())
            for (const QAction* action : menu->actions())
                actions << action->text();
        QCOMPARE(actions,
                 (QStringList{"Save log as &CSV…", "Save map as &PNG…", "Save map as &SVG…"}));
    }

    void endAllButtonFollowsTheOpenConversations()
    {
        ServerWindow window;
        window.show();
        auto* button = window.findChild<QPushButton*>("endAll");
        QVERIFY(button);
        QCOMPARE(button->text(), QString("End all conversations"));
        // With no conversation open there is nothing to end.
        QVERIFY(!button->isEnabled());

        QSignalSpy requested(&window, &ServerWindow::endAllConversationsRequested);
        // The count is told to the window from outside; both the button and the status text follow
        // it.
        window.setConversationCount(2);
        QVERIFY(button->isEnabled());
        QVERIFY(window.findChild<QLabel*>("status")->text().contains("2 open conversations"));
        QTest::mouseClick(button, Qt::LeftButton);
        // One click gives one request by signal.
        QCOMPARE(requested.count(), 1);

        window.setConversationCount(0);
        QVERIFY(!button->isEnabled());
    }
};

// Provides the main function that makes the application object and runs the tests. The moc output
// is included after it because a class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_MAIN(VelmoViewTest)
#include "tst_velmo_view.moc"
