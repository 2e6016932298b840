// The GSHHG shoreline files of Debian's gmt-gshhg-low read into land and water:
// places known to be land, sea or a lake inside land, asked of the areas and read
// back from a 360 x 180 rendering of the filled map, one pixel per degree.

#include "velmo/map/shore_drawing.h"
#include "velmo/map/shorelines.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

using Surface = Shorelines::Surface;

// Reads each file on first use and keeps it for the later rows and tests. The reference stays
// valid while other files are added, because a std::map does not move its elements.
const Shorelines& ShorelinesOf(const QString& file)
{
    static std::map<QString, Shorelines> read;
    if (!read.count(file)) {
        const std::string path = std::string(GSHHG_DIR "/") + file.toStdString();
        Shorelines::ReadResult result = Shorelines::read(path);
        // There is nothing to return a reference to after a failed read, and QVERIFY cannot be
        // used in a function that returns a value, so the whole run ends here with the reason.
        if (!result.shorelines)
            qFatal("%s", result.problem.c_str());
        read.emplace(file, std::move(*result.shorelines));
    }
    return read.at(file);
}

// One pixel per degree: longitude -180 at the left edge, latitude 90 at the top.
QImage Render(const Shorelines& shorelines)
{
    QImage image(360, 180, QImage::Format_RGB32);
    // Whatever the drawing leaves uncovered then reads as water.
    image.fill(kWaterColour);
    QPainter painter(&image);
    // The transform maps x = longitude + 180 and y = 90 - latitude; the negative scale turns north
    // up.
    DrawShorelines(painter, shorelines, QTransform(1, 0, 0, -1, 180, 90),
                   QRectF(-180, -90, 360, 180), false);
    return image;
}

}  // namespace

// Checks the files in two ways that must agree, by asking the areas for the surface at a place and
// by looking at the pixel drawn there. The files are shared through ShorelinesOf, so the tests may
// run in any order or alone.
class VelmoShorelinesTest : public QObject {
    Q_OBJECT
private slots:
    void tellsLandFromWater_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("land");
        struct Place {
            const char* name;
            double latitude, longitude;
            bool land;
        };
        const Place places[] = {{"central Australia", -25, 134, true},
                                {"France", 48, 2, true},
                                {"Pacific", 0, -150, false},
                                {"Tasman Sea", -34, 152, false},
                                {"Caspian Sea, a lake inside land", 42, 51, false},
                                {"Siberia, bin wholly inside land", 62, 100, true},
                                {"Antarctica", -80, 0, true},
                                {"Atlantic", 30, -40, false}};
        // Three files by eight places give 24 rows, each named by its file and place.
        for (const char* file : {"binned_GSHHS_c.nc", "binned_GSHHS_l.nc", "binned_GSHHS_i.nc"})
            for (const Place& place : places)
                QTest::addRow("%s, %s", file, place.name)
                    << QString(file) << place.latitude << place.longitude << place.land;
    }
    void tellsLandFromWater()
    {
        QFETCH(QString, file);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, land);
        const Shorelines& shorelines = ShorelinesOf(file);
        // Compared as a yes or no, so every surface other than land, a lake included, counts as
        // water.
        QCOMPARE(shorelines.surfaceAt(latitude, longitude) == Surface::Land, land);

        // One rendering serves all eight places of a file.
        static std::map<QString, QImage> renderings;
        if (!renderings.count(file))
            renderings.emplace(file, Render(shorelines));
        const QImage& image = renderings.at(file);
        // Central Australia, 25 S 134 E, is read at column 314 and row 115, the pixel that covers
        // the degree east and south of that point.
        const QColor pixel = image.pixelColor(int(longitude + 180), int(90 - latitude));
        QCOMPARE(pixel, land ? kLandColour : kWaterColour);
    }

    // Across the Sahara (about 0 to 28 E, 14 to 28 N) at 7.3 pixels a degree, on the edges between
    // bins (every 5, 10 or 20 degrees) that fall inside pixels, the land is filled without
    // a seam, though the painter antialiases as the map's does.
    void binsMeetWithoutSeams_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* file : {"binned_GSHHS_c.nc", "binned_GSHHS_l.nc", "binned_GSHHS_i.nc"})
            QTest::newRow(file) << QString(file);
    }
    void binsMeetWithoutSeams()
    {
        QFETCH(QString, file);
        // The odd offsets put bin edges inside pixels: 5 E falls at (5 - 0.37) * 7.3 = 33.8, in
        // column 33. Two antialiased fills meeting there would cover 0.8 and 0.2 of the pixel and
        // let about 0.16 of the water colour through.
        constexpr double kScale = 7.3, kWest = 0.37, kNorth = 28.41;
        QImage image(int(28 * kScale), int(14 * kScale), QImage::Format_RGB32);
        image.fill(kWaterColour);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            DrawShorelines(painter, ShorelinesOf(file),
                           QTransform(kScale, 0, 0, -kScale, -kWest * kScale, kNorth * kScale),
                           QRectF(kWest, kNorth - 14, 28, 14), false);
        }
        // 20 is a multiple of all three bin sizes, 5 and 25 only of the smallest, so each file has
        // at least one edge among these columns.
        for (const double longitude : {5.0, 10.0, 20.0, 25.0})
            for (int y = 0; y < image.height(); ++y)
                QCOMPARE(image.pixelColor(int((longitude - kWest) * kScale), y), kLandColour);
        for (const double latitude : {15.0, 20.0, 25.0})
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixelColor(x, int((kNorth - latitude) * kScale)), kLandColour);
    }

    // The finer files hold more of the coast.
    void finerFilesHoldMorePoints()
    {
        const int crude = ShorelinesOf("binned_GSHHS_c.nc").pointCount();
        const int low = ShorelinesOf("binned_GSHHS_l.nc").pointCount();
        const int intermediate = ShorelinesOf("binned_GSHHS_i.nc").pointCount();
        // Keeps a nearly empty crude file from passing as merely the coarsest.
        QVERIFY(crude > 1000);
        QVERIFY(low > crude);
        QVERIFY(intermediate > low);
    }

    void saysWhyAFileCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("missing") << QByteArray() << QByteArray("cannot read ");
        QTest::newRow("not netCDF")
            << QByteArray("not a shoreline file\n") << QByteArray("cannot read ");
    }
    void saysWhyAFileCannotBeRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, problem);
        QTemporaryDir folder;
        const QString path = folder.filePath("binned_GSHHS_c.nc");
        // Empty content stands for no file at all, so none is created. Otherwise the file is
        // closed, and so flushed, at the end of this block, before the read.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const Shorelines::ReadResult result = Shorelines::read(path.toStdString());
        QVERIFY(!result.shorelines);
        // Only the start is fixed, "cannot read ", the path and a colon; the reason after it may
        // vary.
        QVERIFY2(
            QByteArray::fromStdString(result.problem).startsWith(problem + path.toUtf8() + ": "),
            result.problem.c_str());
    }
};

QTEST_MAIN(VelmoShorelinesTest)
#include "tst_velmo_shorelines.moc"
