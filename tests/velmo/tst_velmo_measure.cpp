// What the map measures with: great-circle ranges and bearings, the round lengths of the scale
// bar for the latitude of the view's centre, the spacing of range rings round the own ship, and
// what the map draws, tells a screen reader and says of the pointer's place from the own ship.

#include "velmo/map/map_markers.h"
#include "velmo/map/map_measures.h"
#include "velmo/map/map_projection.h"
#include "velmo/map/map_view.h"
#include "velmo/map/range_measure.h"
#include "velmo/map/shore_drawing.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// A square map of 600 pixels showing `across` degrees each way round a centre.
MapFrame SquareFrame(double latitude, double longitude, double across)
{
    return {QRectF(0, 0, 600, 600), longitude - across / 2, longitude + across / 2,
            latitude - across / 2, latitude + across / 2};
}

PlottedPosition Target(const QString& identity, double latitude, double longitude,
                       bool ownShip = false)
{
    PlottedPosition position{{}, latitude, longitude};
    position.identity = identity;
    position.ownShip = ownShip;
    return position;
}

// A ship and another beside it, centred in the view, the first marked as the own ship or not;
// by default a harbour seen a few miles across.
struct HarbourMap {
    MapView view;
    explicit HarbourMap(bool ownShip, double latitude = 52, double longitude = 4, double zoom = 600)
    {
        view.resize(800, 500);
        view.addPosition(Target("mmsi:1", latitude + 0.01, longitude + 0.02));
        view.addPosition(Target("own", latitude, longitude, ownShip));
        view.restoreView({latitude, longitude, zoom});
    }
};

}  // namespace

Q_DECLARE_METATYPE(MapFrame)

class VelmoMeasureTest : public QObject {
    Q_OBJECT

private slots:
    void rangeAndBearing_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("range");
        QTest::addColumn<double>("bearing");
        // From 0°N 0°E: a degree of a great circle is 60.04 miles of 1,852 m.
        QTest::newRow("north") << 1.0 << 0.0 << 60.04 << 0.0;
        QTest::newRow("east") << 0.0 << 1.0 << 60.04 << 90.0;
        QTest::newRow("south") << -1.0 << 0.0 << 60.04 << 180.0;
        QTest::newRow("west") << 0.0 << -1.0 << 60.04 << 270.0;
        QTest::newRow("north-west, close") << 0.001 << -0.001 << 0.0849 << 315.0;
        QTest::newRow("across the date line") << 0.0 << -179.0 << 10747.3 << 270.0;
        QTest::newRow("the antipode's neighbour") << 0.0 << 179.0 << 10747.3 << 90.0;
    }
    void rangeAndBearing()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, range);
        QFETCH(double, bearing);
        const RangeBearing found = RangeAndBearing(0, 0, latitude, longitude);
        QVERIFY2(std::abs(found.range - range) < range * 1e-3,
                 qPrintable(QString::number(found.range)));
        QVERIFY2(std::abs(found.bearing - bearing) < 0.01,
                 qPrintable(QString::number(found.bearing)));
    }

    void destinationAlongTheGreatCircle_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("range");
        QTest::addColumn<QPointF>("place");  // x longitude, y latitude
        QTest::newRow("a degree north") << 0.0 << 0.0 << 0.0 << 60.0405 << QPointF(0, 1);
        QTest::newRow("a degree east") << 0.0 << 0.0 << 90.0 << 60.0405 << QPointF(1, 0);
        // At 60°N a mile east is two minutes of longitude, nearly.
        QTest::newRow("a mile east at 60N")
            << 60.0 << 5.0 << 90.0 << 1.0 << QPointF(5 + 2 / 60.0405, 60);
        QTest::newRow("across the date line")
            << 0.0 << 179.5 << 90.0 << 60.0405 << QPointF(-179.5, 0);
        QTest::newRow("over the pole") << 89.5 << 10.0 << 0.0 << 60.0405 << QPointF(-170, 89.5);
    }
    void destinationAlongTheGreatCircle()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, bearing);
        QFETCH(double, range);
        QFETCH(QPointF, place);
        const QPointF found = DestinationPoint(latitude, longitude, bearing, range);
        QVERIFY2(std::abs(found.x() - place.x()) < 1e-4 && std::abs(found.y() - place.y()) < 1e-4,
                 qPrintable(QString("%1, %2").arg(found.x(), 0, 'f', 6).arg(found.y(), 0, 'f', 6)));
    }

    void roundLengths_data()
    {
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("length");
        QTest::newRow("one") << 1.0 << 1.0;
        QTest::newRow("below one") << 0.99 << 0.5;
        QTest::newRow("two") << 2.0 << 2.0;
        QTest::newRow("below five") << 4.99 << 2.0;
        QTest::newRow("seven") << 7.0 << 5.0;
        QTest::newRow("below twenty") << 19.9 << 10.0;
        QTest::newRow("thousands") << 4999.0 << 2000.0;
        QTest::newRow("a hundredth of a mile") << 0.0149 << 0.01;
        QTest::newRow("metres") << 68.46 << 50.0;
    }
    void roundLengths()
    {
        QFETCH(double, limit);
        QFETCH(double, length);
        QCOMPARE(RoundLengthAtMost(limit), length);
    }

    // The map stretches longitude by one over the cosine of the latitude: at 60°N a bar of the
    // same pixels spans half the miles it spans on the Equator.
    void scaleBarHoldsAtTheCentreLatitude_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("across");  // degrees, on 600 pixels
        QTest::addColumn<double>("miles");
        QTest::addColumn<double>("milesPixels");
        QTest::addColumn<double>("metres");
        QTest::addColumn<double>("metresPixels");
        QTest::newRow("Equator") << 0.0 << 0.1 << 1.0 << 99.93 << 2000.0 << 107.92;
        QTest::newRow("60N") << 60.0 << 0.1 << 0.5 << 99.93 << 1000.0 << 107.92;
        QTest::newRow("harbour, 52N") << 52.0 << 0.004 << 0.02 << 81.16 << 50.0 << 109.56;
        QTest::newRow("coast, 34S") << -33.9 << 2.0 << 20.0 << 120.40 << 20000.0 << 65.01;
    }
    void scaleBarHoldsAtTheCentreLatitude()
    {
        QFETCH(double, latitude);
        QFETCH(double, across);
        QFETCH(double, miles);
        QFETCH(double, milesPixels);
        QFETCH(double, metres);
        QFETCH(double, metresPixels);
        const ScaleBar bar = ScaleBarFor(SquareFrame(latitude, 4, across), 150).value();
        QCOMPARE(bar.miles, miles);
        QCOMPARE(bar.metres, metres);
        QVERIFY2(std::abs(bar.milesPixels - milesPixels) < 0.01,
                 qPrintable(QString::number(bar.milesPixels)));
        QVERIFY2(std::abs(bar.metresPixels - metresPixels) < 0.01,
                 qPrintable(QString::number(bar.metresPixels)));
    }

    void ringsForTheView_data()
    {
        QTest::addColumn<MapFrame>("frame");
        QTest::addColumn<QPointF>("ownShip");  // x longitude, y latitude
        QTest::addColumn<double>("spacing");
        QTest::addColumn<int>("count");
        // Half a degree is 30 miles: 21.2 from the centre to a corner.
        QTest::newRow("centred") << SquareFrame(0, 0, 0.5) << QPointF(0, 0) << 5.0 << 5;
        QTest::newRow("in a corner") << SquareFrame(0, 0, 0.5) << QPointF(-0.25, -0.25) << 5.0 << 9;
        // Five miles to a corner: three rings of two miles would be too few.
        QTest::newRow("five miles") << SquareFrame(0, 0, 0.1175) << QPointF(0, 0) << 1.0 << 5;
        // East-west the view spans 12 miles only, north-south 24: 13.4 to a corner.
        QTest::newRow("60N") << SquareFrame(60, 0, 0.4) << QPointF(0, 60) << 2.0 << 7;
        QTest::newRow("harbour") << SquareFrame(52, 4, 0.004) << QPointF(4, 52) << 0.02 << 8;
        // No ring wider than a quarter of the earth.
        QTest::newRow("world") << WorldFrame(QRectF(0, 0, 720, 360)) << QPointF(0, 0) << 2000.0
                               << 2;
        QTest::newRow("far outside the view")
            << SquareFrame(0, 0, 0.5) << QPointF(60, 0) << 5.0 << RangeRings::kMaxRings;
    }
    void ringsForTheView()
    {
        QFETCH(MapFrame, frame);
        QFETCH(QPointF, ownShip);
        QFETCH(double, spacing);
        QFETCH(int, count);
        const RangeRings rings = RangeRingsFor(frame, ownShip.y(), ownShip.x());
        QCOMPARE(rings.spacing, spacing);
        QCOMPARE(rings.count, count);
    }

    void lengthsInWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hundredths of a mile") << RoundMilesText(0.02) << "0.02 nmi";
        QTest::newRow("half a mile") << RoundMilesText(0.5) << "0.5 nmi";
        QTest::newRow("three half miles") << RoundMilesText(1.5) << "1.5 nmi";
        QTest::newRow("miles") << RoundMilesText(2000) << "2000 nmi";
        QTest::newRow("metres") << RoundMetresText(50) << "50 m";
        QTest::newRow("hundreds of metres") << RoundMetresText(500) << "500 m";
        QTest::newRow("kilometres") << RoundMetresText(2000) << "2 km";
        QTest::newRow("range, close") << RangeText(0.0849) << "0.08 nmi";
        QTest::newRow("range, far") << RangeText(123.44) << "123.4 nmi";
        QTest::newRow("bearing in three figures") << BearingText(45.2) << "045°";
        QTest::newRow("bearing round to north") << BearingText(359.6) << "000°";
    }
    void lengthsInWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void measuresToldToAScreenReader()
    {
        MarkerSet markers;
        const Marker& own = markers.add(Target("own", 0, 4, true));
        // The bar is at most a fifth of the map: 120 of 600 pixels.
        QCOMPARE(DescribeMeasures(SquareFrame(0, 4, 0.08), QFont(), nullptr),
                 QString("scale bar 0.5 nmi, 1 km at 0°"));
        QCOMPARE(DescribeMeasures(SquareFrame(60, 4, 0.1), QFont(), nullptr),
                 QString("scale bar 0.5 nmi, 1 km at 60°N"));
        QCOMPARE(DescribeMeasures(SquareFrame(0, 4, 0.5), QFont(), &own),
                 QString("scale bar 5 nmi, 10 km at 0°; range rings every 5 nmi round own"));
        // A map of no size, as before its first layout, measures nothing.
        const MapFrame none = ViewFrame(QRectF(0, 0, 0, 0), 0, 4, 1);
        QVERIFY(!ScaleBarFor(none, 120));
        QCOMPARE(DescribeMeasures(none, QFont(), &own), QString());
    }

    // The map's description tells the scale and the rings as they were last drawn.
    void mapDescribesItsScaleAndRings()
    {
        for (const bool ownShip : {false, true}) {
            HarbourMap map(ownShip);
            map.view.grab();
            const QString expected =
                DescribeMeasures(map.view.frame(), map.view.font(), map.view.markers().ownShip());
            QVERIFY(expected.contains("range rings") == ownShip);
            QTRY_VERIFY2(map.view.accessibleDescription().endsWith("; " + expected),
                         qPrintable(map.view.accessibleDescription()));
            // Zoomed in, the bar is shorter, and told so.
            map.view.zoomBy(8, map.view.rect().center());
            map.view.grab();
            QVERIFY(
                DescribeMeasures(map.view.frame(), map.view.font(), map.view.markers().ownShip())
                != expected);
            QTRY_VERIFY2(map.view.accessibleDescription().endsWith(
                             "; "
                             + DescribeMeasures(map.view.frame(), map.view.font(),
                                                map.view.markers().ownShip())),
                         qPrintable(map.view.accessibleDescription()));
        }
    }

    // On a map much wider than high, in a large font, the rings' names still lie inside the view,
    // clear of the scale bar and of each other; without an own ship only the scale bar is there.
    void ringNamesKeepClearOfEachOther()
    {
        const MapFrame frame{QRectF(0, 0, 1000, 260), 5.4, 5.98, 52.76, 52.76 + 0.58 * 0.26};
        QFont font;
        font.setPixelSize(40);
        MarkerSet markers;
        const Marker& own = markers.add(Target("own", 52.84, 5.71, true));
        QCOMPARE(MeasureBoxes(frame, font, nullptr), std::vector{ScaleBarBox(frame, font)});
        const std::vector<QRectF> boxes = MeasureBoxes(frame, font, &own);
        QVERIFY2(boxes.size() >= 4, qPrintable(QString::number(boxes.size())));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            QVERIFY(frame.area.contains(boxes[i]));
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY2(!boxes[i].intersects(boxes[j]),
                         qPrintable(QString("%1 %2").arg(i).arg(j)));
        }
    }

    // Rings lie at their ranges round the own ship, and nowhere without one: the map with its own
    // ship marked differs from the same map without on each ring, not between two rings. A ring
    // round a pole spans every longitude and is drawn whole.
    void ringsDrawnRoundTheOwnShipOnly_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("count");
        QTest::newRow("harbour") << 52.0 << 4.0 << 600.0 << 2;
        // The second ring, of 4,000 miles, reaches past the North Pole.
        QTest::newRow("world") << 52.8 << 5.7 << 1.0 << 2;
    }
    void ringsDrawnRoundTheOwnShipOnly()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, zoom);
        QFETCH(int, count);
        HarbourMap marked(true, latitude, longitude, zoom),
            unmarked(false, latitude, longitude, zoom);
        const QImage withRings = marked.view.grab().toImage();
        const QImage without = unmarked.view.grab().toImage();
        const MapFrame frame = marked.view.frame();
        const RangeRings rings = RangeRingsFor(frame, latitude, longitude);
        QVERIFY(rings.count >= count);
        for (const double bearing : {135, 270}) {
            const auto pixelAt = [&](double range) {
                const QPointF place = DestinationPoint(latitude, longitude, bearing, range);
                return frame.toPixel(place.y(), place.x()).toPoint();
            };
            for (int ring = 1; ring <= count; ++ring) {
                const QPoint on = pixelAt(ring * rings.spacing);
                bool drawn = false;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        drawn = drawn
                                || withRings.pixel(on + QPoint(dx, dy))
                                       != without.pixel(on + QPoint(dx, dy));
                QVERIFY2(drawn, qPrintable(QString("ring %1 at %2°").arg(ring).arg(bearing)));
                const QPoint between = pixelAt((ring + 0.5) * rings.spacing);
                QCOMPARE(withRings.pixel(between), without.pixel(between));
            }
        }
    }

    // The scale bar is drawn on a light plate in the map's lower left corner, its bars and
    // their lengths dark on it, also without markers.
    void scaleBarDrawnInTheCorner_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fontPixels");  // 0 for the usual font
        QTest::addColumn<double>("zoom");
        QTest::newRow("the world") << QSize(800, 500) << 0 << 1.0;
        QTest::newRow("a harbour") << QSize(800, 500) << 0 << 4096.0;
        // Ten points at 144 dpi, on the smallest map.
        QTest::newRow("smallest, 144 dpi") << QSize(360, 220) << 20 << 1.0;
        QTest::newRow("smallest harbour, 144 dpi") << QSize(360, 220) << 20 << 4096.0;
    }
    void scaleBarDrawnInTheCorner()
    {
        QFETCH(QSize, size);
        QFETCH(int, fontPixels);
        QFETCH(double, zoom);
        MapView map;
        if (fontPixels > 0) {
            QFont font = map.font();
            font.setPixelSize(fontPixels);
            map.setFont(font);
        }
        map.resize(size);
        map.restoreView({52, 4, zoom});
        const QImage image = map.grab().toImage();
        const QRect box = ScaleBarBox(map.frame(), map.font()).toRect();
        QVERIFY(map.frame().area.contains(box));
        QVERIFY(qGray(image.pixel(box.topLeft() + QPoint(3, 3))) > qGray(kWaterColour.rgb()));
        int dark = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y)
                dark += qGray(image.pixel(x, y)) < 100;
        QVERIFY2(dark > box.width(), qPrintable(QString::number(dark)));
    }

    void pointerRangeFromTheOwnShip_data()
    {
        QTest::addColumn<bool>("ownShip");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("text");
        QTest::newRow("north") << true << 52.1 << 4.0 << "6.00 nmi, 000° from own ship";
        QTest::newRow("south-west") << true << 51.99 << 3.99 << "0.71 nmi, 212° from own ship";
        QTest::newRow("no own ship") << false << 52.1 << 4.0 << QString();
    }
    void pointerRangeFromTheOwnShip()
    {
        QFETCH(bool, ownShip);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, text);
        HarbourMap map(ownShip);
        map.view.restoreView({52, 4, 100});
        QSignalSpy told(&map.view, &MapView::pointerRangeChanged);
        const QPointF point = map.view.frame().toPixel(latitude, longitude);
        QMouseEvent move(QEvent::MouseMove, point, map.view.mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&map.view, &move);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.takeFirst().at(0).toString(), text);
        // Off the map it says nothing.
        const QPointF away = map.view.frame().area.bottomRight() + QPointF(3, 3);
        QMouseEvent off(QEvent::MouseMove, away, map.view.mapToGlobal(away), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&map.view, &off);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.takeFirst().at(0).toString(), QString());
    }
};

QTEST_MAIN(VelmoMeasureTest)
#include "tst_velmo_measure.moc"
