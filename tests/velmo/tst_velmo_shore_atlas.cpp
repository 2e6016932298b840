// The shorelines by resolution: the scale that picks a file, each file read once,
// a coarser one standing in for a missing finer one, and what is missing said once; the finer
// files read a bin at a time, exactly as read whole, and optional; the status line's words.

#include "velmo/map/shore_atlas.h"
#include "velmo/map/shore_tiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

// Checks which shoreline file a map scale calls for and how the files are found and read, partly
// in temporary folders that hold few or no files, partly on the installed set in GSHHG_DIR. Asked
// for a resolution whose file is missing, an atlas falls back step by step to coarser ones and
// tells a callback, whose texts the tests collect. Bins read one at a time from a finer file are
// held against the same file read whole. Tests that need the high or full file fail, rather than
// skip, where it is not installed.
class VelmoShoreAtlasTest : public QObject {
    Q_OBJECT
private slots:
    // The rows stand well inside each range and leave the exact limits open: 5 pixels a degree is
    // still crude and 10 already low, so that limit may move between the two without a failure
    // here.
    void resolutionFollowsTheScale_data()
    {
        QTest::addColumn<double>("pixelsPerDegree");
        QTest::addColumn<int>("resolution");
        QTest::newRow("world in 700 pixels") << 700 / 360.0 << int(ShoreResolution::Crude);
        QTest::newRow("world in 1800 pixels") << 1800 / 360.0 << int(ShoreResolution::Crude);
        QTest::newRow("a continent") << 10.0 << int(ShoreResolution::Low);
        QTest::newRow("a sea") << 40.0 << int(ShoreResolution::Intermediate);
        QTest::newRow("a coast") << 300.0 << int(ShoreResolution::High);
        QTest::newRow("a harbour") << 5000.0 << int(ShoreResolution::Full);
    }
    void resolutionFollowsTheScale()
    {
        QFETCH(double, pixelsPerDegree);
        QFETCH(int, resolution);
        QCOMPARE(int(ResolutionFor(pixelsPerDegree)), resolution);
    }

    void saysOnceWhatIsMissing()
    {
        QTemporaryDir empty;
        std::vector<std::string> reports;
        // The folder and the reports are declared before the atlas, so they outlive it and the
        // callback's reference stays valid.
        ShoreAtlas atlas(empty.path().toStdString(),
                         [&](const std::string& text) { reports.push_back(text); });
        QVERIFY(!atlas.at(ShoreResolution::Crude));
        QVERIFY(!atlas.at(ShoreResolution::Intermediate));
        // Crude is asked for a second time to show that a known absence is not reported again.
        QVERIFY(!atlas.at(ShoreResolution::Crude));
        // One report per file, each naming the package that brings it.
        QCOMPARE(reports.size(), std::size_t(3));
        for (const std::string& report : reports)
            QVERIFY2(report.find("(Debian package gmt-gshhg-low)") != std::string::npos,
                     report.c_str());
        // Crude was asked for first, so its report comes first. Nothing coarser can stand in for
        // it, which is why this one says that no coastlines are shown. The third report is for
        // low, tried on the way down from intermediate.
        QVERIFY(reports[0].find("binned_GSHHS_c.nc") != std::string::npos);
        QVERIFY(reports[0].find("the map shows no coastlines") != std::string::npos);
    }

    void coarserFileStandsInForAMissingFinerOne()
    {
        QTemporaryDir folder;
        // Only the crude file is linked in, so both finer requests have to fall through to it.
        QVERIFY(QFile::link(GSHHG_DIR "/binned_GSHHS_c.nc", folder.filePath("binned_GSHHS_c.nc")));
        std::vector<std::string> reports;
        ShoreAtlas atlas(folder.path().toStdString(),
                         [&](const std::string& text) { reports.push_back(text); });
        const Shorelines* crude = atlas.at(ShoreResolution::Crude);
        QVERIFY(crude);
        QCOMPARE(atlas.at(ShoreResolution::Intermediate), crude);
        QCOMPARE(atlas.at(ShoreResolution::Intermediate), crude);
        // Low was already found missing while intermediate fell back through it, so asking for it
        // directly adds no report.
        QCOMPARE(atlas.at(ShoreResolution::Low), crude);
        QCOMPARE(reports.size(), std::size_t(2));  // intermediate and low, once each
    }

    void readsEachFileOnce()
    {
        ShoreAtlas atlas(GSHHG_DIR, {});
        const Shorelines* low = atlas.at(ShoreResolution::Low);
        QVERIFY(low);
        QCOMPARE(atlas.at(ShoreResolution::Low), low);
        // Were the low file missing, crude would stand in for it and the two pointers would be
        // equal, so this also shows that low really came from its own file.
        QVERIFY(atlas.at(ShoreResolution::Crude) != low);
        QVERIFY(atlas.at(ShoreResolution::Crude)->pointCount() < low->pointCount());
    }

    // Read a bin at a time, the high file gives every bin and point that reading it whole gives.
    void tilesHoldTheWholeFilesBins_data()
    {
        QTest::addColumn<QRectF>("degrees");
        // The rectangles are in degrees, x the western longitude and y the southern latitude, with
        // the height running north: this one covers 5.6 to 5.8 E and 52.8 to 52.9 N.
        QTest::newRow("Lemmer") << QRectF(5.6, 52.8, 0.2, 0.1);
        QTest::newRow("the IJsselmeer") << QRectF(4.5, 52.2, 1.5, 1.2);
        QTest::newRow("across the 180th meridian's edge") << QRectF(178, -20, 2, 4);
        QTest::newRow("across Greenwich") << QRectF(-1, 50, 2, 1);
    }
    void tilesHoldTheWholeFilesBins()
    {
        QFETCH(QRectF, degrees);
        // Static, so that the whole high file is read once for all rows; the tiles are opened
        // afresh for each row and start with nothing kept from the row before.
        static const Shorelines::ReadResult whole =
            Shorelines::read(GSHHG_DIR "/binned_GSHHS_h.nc");
        QVERIFY2(whole.shorelines, "gmt-gshhg-high is not installed");
        ShoreTiles::OpenResult opened = ShoreTiles::open(GSHHG_DIR "/binned_GSHHS_h.nc");
        QVERIFY(opened.tiles);
        const std::vector<const ShoreBin*> read = opened.tiles->binsMeeting(degrees);
        const std::vector<const ShoreBin*> expected = whole.shorelines->binsMeeting(degrees);
        QVERIFY(!expected.empty());
        // The sizes must agree before the loop uses one index for both lists. Bins are compared by
        // position, so the order has to match too.
        QCOMPARE(read.size(), expected.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i]->degrees, expected[i]->degrees);
            QVERIFY(read[i]->coast == expected[i]->coast);
            for (std::size_t level = 0; level < read[i]->levels.size(); ++level)
                QVERIFY(read[i]->levels[level] == expected[i]->levels[level]);
        }
        QVERIFY(opened.tiles->takeProblem().empty());
    }

    // Looking at a harbour after the whole world lets go of the rest of the full file.
    void tilesKeepThePlaceShown()
    {
        ShoreTiles::OpenResult opened = ShoreTiles::open(GSHHG_DIR "/binned_GSHHS_f.nc");
        QVERIFY2(opened.tiles, "gmt-gshhg-full is not installed");
        const QRectF lemmer(5.6, 52.8, 0.2, 0.1);
        const std::size_t harbour = opened.tiles->binsMeeting(lemmer).size();
        // Taken right after the harbour's bins were asked for, this is the count that the last
        // line expects to find again.
        const std::size_t harbourPoints = opened.tiles->keptPoints();
        QVERIFY(harbour > 0);
        // A small count shows that opening the full file and asking for one harbour does not read
        // all of its points.
        QVERIFY(harbourPoints < 100'000);
        QVERIFY(opened.tiles->binsMeeting(QRectF(-180, -90, 360, 180)).size() > 10'000);
        // The bins of the latest request stay even when they exceed the limit, since the caller
        // has just been given pointers to them.
        QVERIFY(opened.tiles->keptPoints() > ShoreTiles::kKeptPoints);
        QCOMPARE(opened.tiles->binsMeeting(lemmer).size(), harbour);
        // The count must return to the harbour's own, not merely drop below the limit, and it is
        // read after binsMeeting because that call lets the other bins go.
        QCOMPARE(opened.tiles->keptPoints(), harbourPoints);
    }

    // Without gmt-gshhg-high and gmt-gshhg-full the intermediate file is the finest, and their
    // absence is no fault to report.
    void finerFilesAreOptional()
    {
        QTemporaryDir folder;
        for (const char* file : {"binned_GSHHS_c.nc", "binned_GSHHS_l.nc", "binned_GSHHS_i.nc"})
            QVERIFY(QFile::link(QStringLiteral(GSHHG_DIR "/") + file, folder.filePath(file)));
        std::vector<std::string> reports;
        ShoreAtlas atlas(folder.path().toStdString(),
                         [&](const std::string& text) { reports.push_back(text); });
        QCOMPARE(atlas.finestInstalled(), ShoreResolution::Intermediate);
        const std::optional<ShoreAtlas::Shown> shown =
            atlas.binsFor(ShoreResolution::Full, QRectF(5.6, 52.8, 0.2, 0.1));
        QVERIFY(shown);
        // The answer carries the resolution really drawn, so a caller who asked for full can tell
        // that it got intermediate.
        QCOMPARE(shown->resolution, ShoreResolution::Intermediate);
        QVERIFY(!shown->bins.empty());
        QVERIFY(reports.empty());
    }

    void installedFilesAreDrawnByScale_data()
    {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("drawn");
        // Wanted and drawn are equal in each row: with all packages installed no file stands in
        // for another.
        for (int resolution = 0; resolution < kShoreResolutions; ++resolution)
            QTest::addRow("%d", resolution) << resolution << resolution;
    }
    void installedFilesAreDrawnByScale()
    {
        QFETCH(int, wanted);
        QFETCH(int, drawn);
        // Shared by the rows, so a file loaded for one of them need not be loaded again for the
        // next.
        static ShoreAtlas atlas(GSHHG_DIR, {});
        QCOMPARE(atlas.finestInstalled(), ShoreResolution::Full);
        const std::optional<ShoreAtlas::Shown> shown =
            atlas.binsFor(ShoreResolution(wanted), QRectF(5.6, 52.8, 0.2, 0.1));
        QVERIFY(shown);
        QCOMPARE(int(shown->resolution), drawn);
        QVERIFY(!shown->bins.empty());
    }

    // A resolution by its number, -1 for none.
    void statusNamesTheDrawnAndTheFinerPackage_data()
    {
        QTest::addColumn<int>("drawn");
        QTest::addColumn<int>("finest");
        QTest::addColumn<QString>("text");
        const int crude = int(ShoreResolution::Crude),
                  intermediate = int(ShoreResolution::Intermediate),
                  high = int(ShoreResolution::High), full = int(ShoreResolution::Full);
        QTest::newRow("all installed, full drawn") << full << full << "Shoreline: full (1:250k)";
        // The hint depends on the finest file installed, not on the one drawn: crude is drawn
        // here, yet nothing finer is left to install. With high as the finest, the next package up
        // is named.
        QTest::newRow("all installed, the world") << crude << full << "Shoreline: crude (1:125M)";
        QTest::newRow("without full")
            << high << high << "Shoreline: high (1:1M); finer: gmt-gshhg-full";
        QTest::newRow("low alone") << intermediate << intermediate
                                   << "Shoreline: intermediate (1:5M); finer: gmt-gshhg-high";
        QTest::newRow("none") << -1 << -1 << "Shoreline: none; finer: gmt-gshhg-low";
    }
    void statusNamesTheDrawnAndTheFinerPackage()
    {
        QFETCH(int, drawn);
        QFETCH(int, finest);
        QFETCH(QString, text);
        // Turns the table's -1 into an empty optional, the form in which ShorelineStatus takes
        // "none drawn" or "none installed".
        const auto resolution = [](int number) {
            return number < 0 ? std::nullopt : std::optional(ShoreResolution(number));
        };
        QCOMPARE(QString::fromStdString(ShorelineStatus(resolution(drawn), resolution(finest))),
                 text);
    }
};

QTEST_APPLESS_MAIN(VelmoShoreAtlasTest)
#include "tst_velmo_shore_atlas.moc"
