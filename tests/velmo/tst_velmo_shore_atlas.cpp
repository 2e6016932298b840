// The shorelines by resolution: the scale that picks a file, each file read once,
// a coarser one standing in for a missing finer one, and what is missing said once.

#include "velmo/map/shore_atlas.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

class VelmoShoreAtlasTest : public QObject {
    Q_OBJECT
private slots:
    void resolutionFollowsTheScale_data()
    {
        QTest::addColumn<double>("pixelsPerDegree");
        QTest::addColumn<int>("resolution");
        QTest::newRow("world in 700 pixels") << 700 / 360.0 << int(ShoreResolution::Crude);
        QTest::newRow("world in 1800 pixels") << 1800 / 360.0 << int(ShoreResolution::Crude);
        QTest::newRow("a continent") << 10.0 << int(ShoreResolution::Low);
        QTest::newRow("a sea") << 40.0 << int(ShoreResolution::Intermediate);
        QTest::newRow("a harbour") << 5000.0 << int(ShoreResolution::Intermediate);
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
        ShoreAtlas atlas(empty.path().toStdString(),
                         [&](const std::string& text) { reports.push_back(text); });
        QVERIFY(!atlas.at(ShoreResolution::Crude));
        QVERIFY(!atlas.at(ShoreResolution::Intermediate));
        QVERIFY(!atlas.at(ShoreResolution::Crude));
        // One report per file, each naming the package that brings it.
        QCOMPARE(reports.size(), std::size_t(3));
        for (const std::string& report : reports)
            QVERIFY2(report.find("(Debian package gmt-gshhg-low)") != std::string::npos,
                     report.c_str());
        QVERIFY(reports[0].find("binned_GSHHS_c.nc") != std::string::npos);
        QVERIFY(reports[0].find("the map shows no coastlines") != std::string::npos);
    }

    void coarserFileStandsInForAMissingFinerOne()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::link(GSHHG_DIR "/binned_GSHHS_c.nc", folder.filePath("binned_GSHHS_c.nc")));
        std::vector<std::string> reports;
        ShoreAtlas atlas(folder.path().toStdString(),
                         [&](const std::string& text) { reports.push_back(text); });
        const Shorelines* crude = atlas.at(ShoreResolution::Crude);
        QVERIFY(crude);
        QCOMPARE(atlas.at(ShoreResolution::Intermediate), crude);
        QCOMPARE(atlas.at(ShoreResolution::Intermediate), crude);
        QCOMPARE(atlas.at(ShoreResolution::Low), crude);
        QCOMPARE(reports.size(), std::size_t(2));  // intermediate and low, once each
    }

    void readsEachFileOnce()
    {
        ShoreAtlas atlas(GSHHG_DIR, {});
        const Shorelines* low = atlas.at(ShoreResolution::Low);
        QVERIFY(low);
        QCOMPARE(atlas.at(ShoreResolution::Low), low);
        QVERIFY(atlas.at(ShoreResolution::Crude) != low);
        QVERIFY(atlas.at(ShoreResolution::Crude)->pointCount() < low->pointCount());
    }
};

QTEST_APPLESS_MAIN(VelmoShoreAtlasTest)
#include "tst_velmo_shore_atlas.moc"
