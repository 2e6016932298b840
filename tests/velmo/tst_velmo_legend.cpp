// The legend in words: each category's name a setting, with defaults for what velmo-feed sends;
// the legend shows the categories that the map holds, fits the map's width at 96 and 144 dpi,
// and is told to a screen reader.

#include "velmo/map/category_names.h"
#include "velmo/map/map_legend.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/map_view.h"
#include "velmo/map/target_age.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>

namespace {

// Follows a category from the text in a position record to the painted legend. CategoryIndex()
// turns the text into an index into kCategoryLetters, the same index picks the name in
// CategoryNames, and PlaceLegend() and DrawLegend() set out and paint the resulting entries.
// LetterIndex() lets the tests name a category by its letter, so they do not depend on the table's
// order; it returns -1 for a letter that the table lacks, and its callers use the result
// unchecked. The slots share no state, so they can run in any order.
int LetterIndex(const char* letter)
{
    for (std::size_t i = 0; i < std::size(kCategoryLetters); ++i)
        if (QLatin1String(kCategoryLetters[i]) == QLatin1String(letter))
            return int(i);
    return -1;
}

// Every record lies at 10, 20, so the records of one map fall on the same spot and the ordinary
// ones can gather into a cluster.
PlottedPosition Record(const QString& identity, const QString& category, bool ownShip = false)
{
    PlottedPosition position{{}, 10, 20, category};
    position.identity = identity;
    position.ownShip = ownShip;
    return position;
}

// Every entry the legend can show: the own ship and each category.
std::vector<LegendEntry> EveryEntry()
{
    // kOwnShip stands where a category index would, but it is no index into the letters or names
    // and must be checked for before any lookup.
    std::vector<LegendEntry> entries{{LegendEntry::kOwnShip, QStringLiteral("Own ship")}};
    const CategoryNames names;
    for (int i = 0; i < int(names.names.size()); ++i)
        entries.push_back({i, names.names[i]});
    return entries;
}

}  // namespace

class VelmoLegendTest : public QObject {
    Q_OBJECT

private slots:
    // A category picks its symbol by its letter, by a letter's name or by one of velmo-feed's
    // words for an AIS ship type, in any case.
    void categoryPicksItsLetter_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("letter");
        QTest::newRow("a frame's letter") << "C"
                                          << "C";
        QTest::newRow("no category") << ""
                                     << "_";
        // Letters match exactly while words match in any case: "c" falls to "_", but "TUG OR
        // TOWING" still gives M.
        QTest::newRow("a lower-case letter is no letter") << "c"
                                                          << "_";
        // The test renames C to "Bulk carrier", so this row also shows that the feed's word does
        // not depend on the name that is set.
        QTest::newRow("velmo-feed's cargo") << "cargo"
                                            << "C";
        QTest::newRow("velmo-feed's search and rescue") << "search and rescue"
                                                        << "E";
        // Two of the feed's words, this and "towing", share one letter and so one symbol.
        QTest::newRow("velmo-feed's tug") << "tug"
                                          << "M";
        QTest::newRow("velmo-feed's towing") << "towing"
                                             << "M";
        QTest::newRow("velmo-feed's high speed") << "high speed"
                                                 << "H";
        QTest::newRow("velmo-feed's other") << "other"
                                            << "_";
        QTest::newRow("a name, in another case") << "TUG OR TOWING"
                                                 << "M";
        // Found only through the name that categoryPicksItsLetter() sets for C.
        QTest::newRow("a name set in the settings") << "bulk carrier"
                                                    << "C";
        QTest::newRow("unknown") << "hovercraft"
                                 << "_";
    }

    void categoryPicksItsLetter()
    {
        QFETCH(QString, category);
        QFETCH(QString, letter);
        CategoryNames names;
        names.names[LetterIndex("C")] = QStringLiteral("Bulk carrier");
        // The result indexes the table directly, so even unknown text must give a valid index,
        // that of "_".
        QCOMPARE(QLatin1String(kCategoryLetters[CategoryIndex(category, names)]), letter);
    }

    void namesAreSettings()
    {
        // An INI file of its own keeps the user's real settings out of the test.
        QTemporaryDir directory;
        QSettings settings(directory.filePath("velmo.ini"), QSettings::IniFormat);
        // The key ends in the category's letter; the spaces around the name are trimmed on
        // reading.
        settings.setValue("targets/categoryC", " Bulk carrier ");
        settings.setValue("targets/categoryT", "  ");  // blank: the default
        settings.setValue("targets/category_", "Unknown");
        const CategoryNames read = ReadTargetDisplaySettings(settings).categories;
        QCOMPARE(read.names[LetterIndex("C")], QStringLiteral("Bulk carrier"));
        QCOMPARE(read.names[LetterIndex("T")], QStringLiteral("Tanker"));
        QCOMPARE(read.names[LetterIndex("_")], QStringLiteral("Unknown"));
        // This key was not written at all, and like the blank one it gives the default.
        QCOMPARE(read.names[LetterIndex("A")], QStringLiteral("Passenger"));
    }

    // Only what the map holds, the own ship first, and in words for a screen reader.
    void legendShowsWhatTheMapHolds()
    {
        MapView map;
        TargetDisplaySettings settings;
        // The names go to the map, whose description tells them, and below to the legend, which
        // lists them.
        settings.categories.names[LetterIndex("C")] = QStringLiteral("Bulk carrier");
        map.setDisplaySettings(settings);
        map.addPositions({Record("mmsi:1", "cargo"), Record("mmsi:2", "tanker"),
                          Record("mmsi:3", "C"), Record("own", "pleasure", true)});
        MapLegend legend;
        legend.setNames(settings.categories);
        // Four records make three entries: "cargo" and "C" are one category, and the own ship's
        // "pleasure" adds none. Tanker precedes Bulk carrier although the cargo record was added
        // first, so the order is not that of arrival.
        const std::vector<LegendEntry> expected{{LegendEntry::kOwnShip, "Own ship"},
                                                {LetterIndex("T"), "Tanker"},
                                                {LetterIndex("C"), "Bulk carrier"}};
        QCOMPARE(legend.entries(map.markers()), expected);
        // Retried while the event loop runs, as the description need not be up to date at once.
        // The three ordinary markers share a spot and form the cluster; the own ship stays out of
        // it and, added last, is the "last" one.
        QTRY_COMPARE(map.accessibleDescription(),
                     QStringLiteral("4 markers; 1 cluster of 3 markers; last: own at 10.00000, "
                                    "20.00000; legend: Own ship "
                                    "(two rings), Tanker (inverted triangle), Bulk carrier "
                                    "(square)"));
    }

    // Every entry at once fits the width in whole words, in as many lines as it needs, none on
    // another; at 96 dpi, and at 144 dpi with fonts half as large again.
    void everyEntryFits_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("lines");
        // The last column is the exact number of lines expected; 0 leaves the number unchecked and
        // tests only the fit.
        QTest::newRow("96 dpi, a wide map") << 13 << 1500.0 << 1;
        QTest::newRow("96 dpi, the default window") << 13 << 880.0 << 2;
        QTest::newRow("96 dpi, narrow") << 13 << 300.0 << 0;
        // The higher dpi is imitated by the font alone: 13 pixels times 1.5 is 19.5, rounded up to
        // 20.
        QTest::newRow("144 dpi, 1280 wide") << 20 << 1180.0 << 0;
        QTest::newRow("144 dpi, narrow") << 20 << 400.0 << 0;
    }

    void everyEntryFits()
    {
        QFETCH(int, pixelSize);
        QFETCH(double, width);
        QFETCH(int, lines);
        QFont font;
        // A size in pixels keeps the widths independent of the dpi of the screen that runs the
        // test.
        font.setPixelSize(pixelSize);
        const QFontMetricsF metrics(font);
        constexpr double kRadius = 5;
        const std::vector<LegendEntry> entries = EveryEntry();
        const LegendLayout layout = PlaceLegend(entries, metrics, width, kRadius);
        QCOMPARE(layout.entries.size(), entries.size());
        std::vector<QRectF> boxes;
        for (const PlacedLegendEntry& placed : layout.entries) {
            // The whole name, so no entry was shortened to make it fit.
            QCOMPARE(placed.text, placed.entry.name);
            // Spans the symbol and its text: from 1.6 radii, here 8 pixels, left of the symbol's
            // centre to the end of the name, and from the font's ascent to its descent.
            const QRectF box(
                QPointF(placed.symbol.x() - 1.6 * kRadius, placed.baseline.y() - metrics.ascent()),
                QPointF(placed.baseline.x() + metrics.horizontalAdvance(placed.text),
                        placed.baseline.y() + metrics.descent()));
            QVERIFY2(box.left() >= 0 && box.right() <= width,
                     qPrintable(placed.text + QStringLiteral(" ends at %1").arg(box.right())));
            QVERIFY(box.top() >= 0 && box.bottom() <= layout.height);
            for (const QRectF& other : boxes)
                QVERIFY2(!other.intersects(box), qPrintable(placed.text));
            boxes.push_back(box);
        }
        // The taller of the text and the symbol, 3.2 * 5 = 16 pixels, plus a gap of 4. With text
        // up to 16 pixels high a line takes 20, so a height of 40 counts as two lines. It has to
        // follow any change to the line height in PlaceLegend().
        const double lineHeight = std::max(metrics.height(), 3.2 * kRadius) + 4;
        if (lines > 0)
            QCOMPARE(qRound(layout.height / lineHeight), lines);
        // Drawn: each symbol in its colour where it was placed.
        QImage image(int(width), int(layout.height), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which could otherwise pass for a drawn symbol.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        DrawLegend(painter, layout, QPointF(0, 0), kRadius, Qt::black);
        painter.end();
        // Samples the centre of each symbol, away from edges that may be blended. The own ship is
        // skipped because its value cannot index the letters.
        for (const PlacedLegendEntry& placed : layout.entries)
            if (placed.entry.category != LegendEntry::kOwnShip)
                QCOMPARE(image.pixel(placed.symbol.toPoint()),
                         SymbolFor(QLatin1String(kCategoryLetters[placed.entry.category]))
                             .colour.rgba());
    }

    // A name longer than the line is cut, not run off the map.
    void aLongNameIsElided()
    {
        QFont font;
        font.setPixelSize(13);
        const LegendLayout layout =
            PlaceLegend({{0, QStringLiteral("Passenger ships of every kind and size")}},
                        QFontMetricsF(font), 120, 5);
        // U+2026 is the ellipsis that Qt puts in place of the text it cuts.
        QVERIFY(layout.entries[0].text.endsWith(QChar(0x2026)));
        // Measured from the text's start, to the right of the symbol, so the name itself has less
        // than the 120 pixels.
        QVERIFY(layout.entries[0].baseline.x()
                    + QFontMetricsF(font).horizontalAdvance(layout.entries[0].text)
                <= 120);
    }

    // The map keeps the legend's lines below its longitudes, however many they are.
    void mapMakesRoomForTheLegend()
    {
        MapView map;
        map.resize(600, 200);
        // Taken while the map is still empty, as the measure for the full legend below.
        const double oneLine = map.frame().area.bottom();
        std::vector<PlottedPosition> every;
        // One record for each letter, with the letter as identity too, so that none replaces
        // another and the legend needs every entry.
        for (const char* letter : kCategoryLetters)
            every.push_back(Record(QLatin1String(letter), QLatin1String(letter)));
        every.push_back(Record("own", "", true));
        map.addPositions(every);
        // Pixel rows count downwards, so a smaller bottom means that the map area has shrunk; it
        // must give up more than 20 pixels.
        QVERIFY2(map.frame().area.bottom() < oneLine - 20,
                 qPrintable(QStringLiteral("%1, %2").arg(map.frame().area.bottom()).arg(oneLine)));
    }
};

// MapView is a widget, so these tests need a full QApplication.
QTEST_MAIN(VelmoLegendTest)
#include "tst_velmo_legend.moc"
