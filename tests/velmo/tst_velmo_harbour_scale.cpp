// The map at a harbour's scale: its deepest zoom a couple of hundred metres across, "Fit all
// markers" filling the view with a small group or showing a lone marker's harbour, the
// graticule in hundredths of a minute there, and the shoreline drawn named for the status line, by
// scale and by the files installed.

#include "velmo/map/map_graticule.h"
#include "velmo/map/map_view.h"
#include "velmo/map/shore_atlas.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr double kLemmerLatitude = 52.84, kLemmerLongitude = 5.71;
constexpr double kMetresPerDegree = 111'320;

// The ground the frame spans, east-west at its centre and north-south, in metres.
QSizeF GroundSpan(const MapFrame& frame)
{
    const double latitude = qDegreesToRadians((frame.north + frame.south) / 2);
    return {(frame.east - frame.west) * kMetresPerDegree * std::cos(latitude),
            (frame.north - frame.south) * kMetresPerDegree};
}

// The frame's shoreline text after it has been drawn.
QString DrawnShoreline(MapView& map)
{
    map.grab();
    return map.shorelineText();
}

}  // namespace

class VelmoHarbourScaleTest : public QObject {
    Q_OBJECT
private slots:
    void deepestZoomShowsAHarbour()
    {
        MapView map;
        map.resize(900, 480);
        map.addPosition({"QUAY", kLemmerLatitude, kLemmerLongitude});
        map.fitMarkers();
        const MapFrame start = map.frame();
        for (int i = 0; i < 20; ++i)
            map.zoomBy(2, start.toPixel(kLemmerLatitude, kLemmerLongitude));
        QCOMPARE(map.zoom(), MapView::kMaxZoom);
        const QSizeF span = GroundSpan(map.frame());
        QVERIFY2(span.width() > 100 && span.width() < 300,
                 qPrintable(QString::number(span.width())));
    }

    // At 96 dpi (8 pt) and 144 dpi (12 pt), the deepest zoom has lines and labels in hundredths
    // of a minute (19 m), each label clear of the others and inside the widget.
    void harbourGraticuleIsInHundredthsOfAMinute_data()
    {
        QTest::addColumn<double>("points");
        QTest::newRow("8 pt") << 8.0;
        QTest::newRow("12 pt") << 12.0;
    }
    void harbourGraticuleIsInHundredthsOfAMinute()
    {
        QFETCH(double, points);
        QFont font;
        font.setPointSizeF(points);
        MapView map;
        map.setFont(font);
        map.resize(900, 480);
        map.restoreView({kLemmerLatitude, kLemmerLongitude, MapView::kMaxZoom});
        const QRectF widget(QPointF(0, 0), QSizeF(map.size()));
        const Graticule graticule = PlaceGraticule(map.frame(), QFontMetricsF(font), widget);
        QVERIFY(graticule.stepMinutes < 0.1);
        // The map is wider than high: one parallel at least, two meridians.
        QVERIFY(!graticule.latitudes.empty() && graticule.longitudes.size() >= 2);
        bool latitude = false, longitude = false;
        for (std::size_t i = 0; i < graticule.labels.size(); ++i) {
            const AxisLabel& label = graticule.labels[i];
            QVERIFY2(widget.contains(label.rect), qPrintable(label.text));
            latitude |= label.text.startsWith(QStringLiteral("52°50.")) && label.text.endsWith('N');
            longitude |= label.text.startsWith(QStringLiteral("5°42.")) && label.text.endsWith('E');
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY(!label.rect.intersects(graticule.labels[j].rect));
        }
        QVERIFY(latitude && longitude);
        QCOMPARE(LatitudeText(52.84, 0.5), QStringLiteral("52°50.4′N"));
        QCOMPARE(LatitudeText(52.84 + 1 / 6000.0, 0.05), QStringLiteral("52°50.41′N"));
        QCOMPARE(LongitudeText(-5.0 - 1 / 600.0, 0.1), QStringLiteral("5°00.1′W"));
    }

    // 32 vessels within 2 km, as in a harbour's AIS recording, and a lone one.
    void fitFillsTheViewWithASmallGroup_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("stepDegrees");
        QTest::newRow("32 within 2 km") << 8 << 4 << 0.002;
        QTest::newRow("2 within 100 m") << 2 << 1 << 0.001;
        QTest::newRow("one alone") << 1 << 1 << 0.0;
    }
    void fitFillsTheViewWithASmallGroup()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(double, stepDegrees);
        MapView map;
        map.resize(900, 480);
        for (int column = 0; column < columns; ++column)
            for (int row = 0; row < rows; ++row)
                map.addPosition({QStringLiteral("V%1-%2").arg(column).arg(row),
                                 kLemmerLatitude + row * stepDegrees,
                                 kLemmerLongitude + column * stepDegrees * 1.5});
        map.fitMarkers();
        const MapFrame fitted = map.frame();
        for (const Marker& marker : map.markers().byRecency())
            QVERIFY(fitted.area.contains(fitted.toPixel(marker.latitude(), marker.longitude())));
        const double width = (columns - 1) * stepDegrees * 1.5, height = (rows - 1) * stepDegrees;
        const double filled =
            std::max(width / (fitted.east - fitted.west), height / (fitted.north - fitted.south));
        const QSizeF span = GroundSpan(fitted);
        if (width * kMetresPerDegree > 1000) {
            // A small margin on the side that the group fills.
            QVERIFY2(filled > 0.75 && filled < 0.9, qPrintable(QString::number(filled)));
        } else {
            // A harbour around it: a kilometre or two, not a sea.
            QVERIFY2(span.height() > 800 && span.height() < 3000,
                     qPrintable(QString::number(span.height())));
        }
    }

    void shorelineIsNamedByScaleAndInstalledFiles_data()
    {
        QTest::addColumn<bool>("finerInstalled");
        QTest::addColumn<bool>("harbour");
        QTest::addColumn<QString>("text");
        QTest::newRow("world") << true << false << "Shoreline: crude (1:125M)";
        QTest::newRow("harbour") << true << true << "Shoreline: full (1:250k)";
        QTest::newRow("world, without the finer packages")
            << false << false << "Shoreline: crude (1:125M); finer: gmt-gshhg-high";
        QTest::newRow("harbour, without the finer packages")
            << false << true << "Shoreline: intermediate (1:5M); finer: gmt-gshhg-high";
    }
    void shorelineIsNamedByScaleAndInstalledFiles()
    {
        QFETCH(bool, finerInstalled);
        QFETCH(bool, harbour);
        QFETCH(QString, text);
        QTemporaryDir folder;
        QStringList files{"binned_GSHHS_c.nc", "binned_GSHHS_l.nc", "binned_GSHHS_i.nc"};
        if (finerInstalled)
            files << "binned_GSHHS_h.nc"
                  << "binned_GSHHS_f.nc";
        for (const QString& file : files)
            QVERIFY(QFile::link(QStringLiteral(GSHHG_DIR "/") + file, folder.filePath(file)));
        ShoreAtlas atlas(folder.path().toStdString(), {});
        MapView map;
        map.resize(900, 480);
        map.setShoreAtlas(&atlas);
        map.addPosition({"QUAY", kLemmerLatitude, kLemmerLongitude});
        if (harbour)
            map.fitMarkers();
        QCOMPARE(DrawnShoreline(map), text);
    }
};

QTEST_MAIN(VelmoHarbourScaleTest)
#include "tst_velmo_harbour_scale.moc"
