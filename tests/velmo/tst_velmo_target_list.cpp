// The target list's model: one row per target changed in place, sorted as numbers, searched by
// name or identity, with ages and the range and bearing from the own ship.

#include "velmo/targets/target_list_model.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A fixed UTC instant stands in for the clock. Reports count as received here unless a test shifts
// them, and setNow is given times relative to it, so an age is an exact number that does not hang
// on when the test runs.
const QDateTime kStart = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// The identity becomes the text of an Identity key, so two calls with the same text speak of the
// same row. Without a name the report carries an empty one, which lets a test show that an earlier
// name outlives it. Tests that need a speed, another receive time or a Label key set it on the
// returned report.
TargetReport Record(const QString& identity, double latitude, double longitude,
                    const QString& name = {})
{
    TargetReport report;
    report.key = {MarkerKey::Kind::Identity, identity};
    report.name = name;
    report.latitude = latitude;
    report.longitude = longitude;
    report.received = kStart;
    return report;
}

// With the default identity, repeated calls share one key and so move one own ship. A test that
// wants a second own ship has to pass another identity.
TargetReport Own(double latitude, double longitude, const QString& identity = "own")
{
    TargetReport report = Record(identity, latitude, longitude);
    report.ownShip = true;
    return report;
}

// Reads the display role. A cell without a value yields an empty string, so comparing with
// QString() tests for "nothing to show".
QString Cell(const QAbstractItemModel& model, int row, int column)
{
    return model.index(row, column).data().toString();
}

// The cells of one column from the top, as shown.
QStringList Column(const QAbstractItemModel& model, int column)
{
    // Goes through the abstract interface, so the same helper reads the source model in row order
    // and the filter proxy in its sorted, filtered order.
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << Cell(model, row, column);
    return cells;
}

// Whether a dataChanged that the spy heard spans the cell, so that a view shows it anew.
bool Told(const QSignalSpy& changed, int row, int column)
{
    // The first two arguments of dataChanged are the top left and bottom right index. One signal
    // has to span the cell by itself; the spans of several are not joined.
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex from = signal[0].toModelIndex(), to = signal[1].toModelIndex();
        if (from.row() <= row && row <= to.row() && from.column() <= column
            && column <= to.column())
            return true;
    }
    return false;
}

}  // namespace

// Feeds batches of reports to TargetListModel and reads the result back as cell text, through the
// model itself or through a TargetListFilter set on it. Signal spies stand beside the cells, since
// a view learns of inserted, changed and removed rows only by those signals. The _data methods
// fill the tables for the test of the same name, which runs once per table row. Every test builds
// its own model, so none depends on the order in which they run.
class VelmoTargetListTest : public QObject {
    Q_OBJECT
private slots:
    void oneRowPerTargetChangedInPlace()
    {
        TargetListModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.update({Record("mmsi:244710041", 51.9, 4.0)});
        // The same text as the first target's identity. Only the kind of key differs, so a lookup
        // by text alone would merge the two rows.
        TargetReport frame = Record("mmsi:244710041", 10, 20, "mmsi:244710041");
        frame.key.kind = MarkerKey::Kind::Label;  // a frame's label: a target of its own
        // One batch that both inserts the label's row and changes row 0, giving the second
        // insertion and the first change counted below.
        model.update({frame, Record("mmsi:244710041", 51.95, 4.05, "ANNA MARIA")});
        // Carries no name, so ANNA MARIA from the batch before must stay while position and speed
        // are replaced.
        TargetReport later = Record("mmsi:244710041", 52, 4.1);
        later.speed = 12.5;
        model.update({later});

        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(changed.size(), 2);
        const int row = model.rowOf({MarkerKey::Kind::Identity, "mmsi:244710041"});
        QCOMPARE(row, 0);
        QCOMPARE(Cell(model, row, TargetListModel::Name), QString("ANNA MARIA"));  // kept
        QCOMPARE(Cell(model, row, TargetListModel::Identity), QString("mmsi:244710041"));
        QCOMPARE(Cell(model, row, TargetListModel::Speed), QString("12.5 kn"));
        // Degrees and decimal minutes: the 0.1 of 4.1 is 0.1 × 60 = 6.00 minutes.
        QCOMPARE(Cell(model, row, TargetListModel::Position), QString("52°00.00′N 4°06.00′E"));
        QCOMPARE(Cell(model, 1, TargetListModel::Identity), QString());
        QCOMPARE(Cell(model, 1, TargetListModel::Name), QString("mmsi:244710041"));

        // Takes out row 0, so the label's row moves up from 1 to 0 and rowOf must follow it.
        model.removeIf([](const MarkerKey& key) { return key.kind == MarkerKey::Kind::Identity; });
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.rowOf(frame.key), 0);
        QCOMPARE(model.rowOf({MarkerKey::Kind::Identity, "mmsi:244710041"}), -1);
    }

    // A batch's new targets come in one insertion, a run of neighbouring rows goes in one
    // removal: a view and its sorting proxy place them once, not once each (100,000 targets in a
    // map of 10,000 drop and add hundreds at each batch).
    void addsAndRemovesRowsInRuns()
    {
        TargetListModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.update({Record("a", 1, 1), Record("b", 2, 2), Record("c", 3, 3)});
        // Here a is known and only changes; d, e, f and g are new. The second d finds no row in
        // the model before this batch, yet must update the pending one rather than add another:
        // its name and 4.5° (4°30.00′) win.
        model.update({Record("a", 1.5, 1.5), Record("d", 4, 4), Record("e", 5, 5),
                      Record("d", 4.5, 4.5, "DELTA"), Record("f", 6, 6), Record("g", 7, 7)});
        QCOMPARE(inserted.size(), 2);
        // rowsInserted carries parent, first and last. Three rows were there, so the four new ones
        // take rows 3 to 6.
        QCOMPARE(inserted[1][1].toInt(), 3);
        QCOMPARE(inserted[1][2].toInt(), 6);
        QCOMPARE(Column(model, TargetListModel::Identity),
                 (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
        QCOMPARE(Cell(model, 3, TargetListModel::Name), QString("DELTA"));
        QCOMPARE(Cell(model, 3, TargetListModel::Position), QString("4°30.00′N 4°30.00′E"));

        // The matches are rows 0 to 1 and 3 to 5, with c at row 2 between them: two runs, so two
        // removals. The survivors c and g end at rows 0 and 1.
        model.removeIf([](const MarkerKey& key) {
            return key.text == "a" || key.text == "b" || key.text == "d" || key.text == "e"
                   || key.text == "f";
        });
        QCOMPARE(removed.size(), 2);
        QCOMPARE(Column(model, TargetListModel::Identity), (QStringList{"c", "g"}));
        QCOMPARE(model.rowOf({MarkerKey::Kind::Identity, "c"}), 0);
        QCOMPARE(model.rowOf({MarkerKey::Kind::Identity, "g"}), 1);
        QCOMPARE(model.rowOf({MarkerKey::Kind::Identity, "a"}), -1);
    }

    void sortsEachColumnByItsValue_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        // Case is ignored; by character code the capital of Bravo would come before alpha.
        QTest::newRow("name") << int(TargetListModel::Name)
                              << QStringList{"alpha", "Bravo", "charlie"};
        // As text, 12.0 would sort before 2.0. The empty cell is the own ship's, which has no
        // speed.
        QTest::newRow("speed, as numbers, unknown last")
            << int(TargetListModel::Speed) << QStringList{"2.0 kn", "9.5 kn", "12.0 kn", ""};
        QTest::newRow("age") << int(TargetListModel::Age) << QStringList{"50 s", "10 min", "2 h"};
        // Targets on the equator at 0.1°, 0.5° and 2° of longitude from an own ship at 0°. About
        // 60 nmi to the degree gives these ranges, with fewer decimals from 30 on. The own ship
        // has no range to itself and comes last.
        QTest::newRow("range") << int(TargetListModel::Range)
                               << QStringList{"6.00 nmi", "30.0 nmi", "120.1 nmi", ""};
    }
    void sortsEachColumnByItsValue()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        TargetListModel model;
        TargetReport a = Record("a", 0, 0.5, "charlie"), b = Record("b", 0, 0.1, "alpha"),
                     c = Record("c", 0, 2, "Bravo");
        a.speed = 12;
        b.speed = 2;
        c.speed = 9.5;
        a.received = kStart.addSecs(-50);
        b.received = kStart.addSecs(-600);
        c.received = kStart.addSecs(-7200);
        model.update({a, b, c, Own(0, 0)});
        // Ages stay empty until the model has a time.
        model.setNow(kStart);
        TargetListFilter shown;
        shown.setSourceModel(&model);
        shown.sort(column);
        QStringList cells = Column(shown, column);
        if (column == TargetListModel::Name)
            ascending.append(QString());  // the own ship's, of no name
        // The own ship was received at kStart, so its age is 0 and comes before the 50 s.
        if (column == TargetListModel::Age)
            ascending.prepend("0 s");
        QCOMPARE(cells, ascending);
        if (column == TargetListModel::Speed) {
            // Only the known speeds turn round. The unknown one stays last, so descending is not
            // the plain reverse of ascending.
            shown.sort(column, Qt::DescendingOrder);
            QCOMPARE(Column(shown, column), (QStringList{"12.0 kn", "9.5 kn", "2.0 kn", ""}));
            shown.sort(column);
            // A row changed in place moves to its new place.
            b.speed = 20;
            // No sort call follows: the proxy itself must move b from first to third place, still
            // ahead of the unknown speed.
            model.update({b});
            QCOMPARE(Column(shown, column), (QStringList{"9.5 kn", "12.0 kn", "20.0 kn", ""}));
        }
    }

    void searchesByNameOrIdentity_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("nothing") << "" << QStringList{"ANNA MARIA", "BORKUM", "mmsi:99"};
        QTest::newRow("name, any case") << "anna" << QStringList{"ANNA MARIA"};
        // Matches the start of BORKUM's identity, in another case, though the name holds nothing
        // of it.
        QTest::newRow("identity") << "MMSI:2110" << QStringList{"BORKUM"};
        QTest::newRow("frame label") << "mmsi:99" << QStringList{"mmsi:99"};
        // ANNA MARIA has a speed of 12, but no name or identity contains these digits.
        QTest::newRow("not the speed") << "12" << QStringList{};
    }
    void searchesByNameOrIdentity()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        TargetListModel model;
        TargetReport frame = Record("mmsi:99", 1, 1, "mmsi:99");
        frame.key.kind = MarkerKey::Kind::Label;
        TargetReport anna = Record("mmsi:244710041", 51.95, 4.05, "ANNA MARIA");
        anna.speed = 12;
        model.update({anna, Record("mmsi:211000000", 53.6, 6.7, "BORKUM"), frame});
        TargetListFilter shown;
        shown.setSourceModel(&model);
        shown.setSearch(search);
        QCOMPARE(Column(shown, TargetListModel::Name), names);
    }

    void shortAgeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(0) << "0 s";
        // A receive time ahead of the clock shows as 0 s, not as a negative age.
        QTest::newRow("to come") << qint64(-5) << "0 s";
        QTest::newRow("seconds") << qint64(59) << "59 s";
        QTest::newRow("a minute") << qint64(60) << "1 min";
        // 239 / 60 is 3.98; whole units are cut, not rounded, so an age is not shown as older than
        // it is.
        QTest::newRow("minutes cut down") << qint64(239) << "3 min";
        QTest::newRow("an hour") << qint64(3600) << "1 h";
        QTest::newRow("days") << qint64(3 * 86400 + 3599) << "3 d";
    }
    void shortAgeText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ShortAgeText(seconds), text);
    }

    void ageCountsFromTheReceiveTime()
    {
        TargetListModel model;
        TargetReport old = Record("a", 1, 1);
        old.received = kStart.addSecs(-12);
        model.update({old});
        QCOMPARE(Cell(model, 0, TargetListModel::Age), QString());  // no clock yet
        // Set up after the update, so it counts only what setNow causes.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setNow(kStart);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(Cell(model, 0, TargetListModel::Age), QString("12 s"));
        // 180 s on top of the 12 s makes 192 s, cut to 3 min.
        model.setNow(kStart.addSecs(180));
        QCOMPARE(Cell(model, 0, TargetListModel::Age), QString("3 min"));
    }

    void rangeAndBearingFromTheLatestOwnShip()
    {
        TargetListModel model;
        model.update({Record("a", 1, 0)});
        QCOMPARE(Cell(model, 0, TargetListModel::Range), QString());  // no own ship yet
        model.update({Own(0, 0)});
        // One degree of latitude due north of the own ship: 60 nmi at bearing 000°.
        QCOMPARE(Cell(model, 0, TargetListModel::Range), QString("60.0 nmi"));
        QCOMPARE(Cell(model, 0, TargetListModel::Bearing), QString("000°"));
        QCOMPARE(Cell(model, 1, TargetListModel::Range), QString());  // the own ship itself
        // The own ship moves: every row follows, also for a report that does not say own.
        TargetReport moved = Own(1, 1);
        // The key is already known as the own ship's, so its new position counts without the flag.
        // From (1, 1) the target at (1, 0) lies due west, hence 270°.
        moved.ownShip = false;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.update({moved});
        // The batch names only the own ship in row 1, yet row 0 must be announced too, or a view
        // would keep the old range and bearing.
        QVERIFY(Told(changed, 0, TargetListModel::Range));
        QVERIFY(Told(changed, 0, TargetListModel::Bearing));
        QCOMPARE(Cell(model, 0, TargetListModel::Bearing), QString("270°"));
        // Another sender's own ship, the latest, is the one.
        model.update({Own(0, 0.1, "other own")});
        // From (0, 0.1) the target is 1° north and 0.1° west, about 6° left of north: 354°. The
        // former own ship is now an ordinary target with a range of its own, √(1² + 0.9²) ≈ 1.345°
        // or 80.8 nmi.
        QCOMPARE(Cell(model, 0, TargetListModel::Bearing), QString("354°"));
        QCOMPARE(Cell(model, 1, TargetListModel::Range), QString("80.8 nmi"));
        // Removing the latest own ship does not bring back the former one, though its row remains;
        // the range goes empty.
        model.removeIf([](const MarkerKey& key) { return key.text == "other own"; });
        QCOMPARE(Cell(model, 0, TargetListModel::Range), QString());
    }
};

QTEST_GUILESS_MAIN(VelmoTargetListTest)
#include "tst_velmo_target_list.moc"
