// The target record as Velmo reads it: its fields, the unknown ones ignored, and every record
// that it cannot show refused with its reason; the lines of a batch.

#include "velmo/targets/target_record.h"

#include <QTest>

#include <optional>

// Runs single lines through ReadTargetRecord and whole texts through SplitTargetBatch, and
// compares the outcome with tables of expected fields or reasons. A check holds either a record
// and an empty reason, or no record and the reason for refusing. Course, speed and heading are
// optional, and the tables carry them as QVariant, which is why the type is declared to Qt here.
// The last tests cover the format text and the escaping, whose output is fed back to the reader.
Q_DECLARE_METATYPE(std::optional<double>)

class VelmoTargetRecordTest : public QObject {
    Q_OBJECT
private slots:
    void readsFields_data();
    void readsFields();
    void refuses_data();
    void refuses();
    void splitsBatch();
    void namesItsFormat();
    void escapesValues();
};

void VelmoTargetRecordTest::readsFields_data()
{
    // Names and types are matched at run time: the names are those that QFETCH and QTEST ask for
    // below, and a value must have exactly its column's type. Hence 1.0 rather than 1 for a
    // position, and std::optional(0.0) rather than std::optional(0).
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<std::optional<double>>("course");
    QTest::addColumn<std::optional<double>>("speed");
    QTest::addColumn<std::optional<double>>("heading");
    QTest::addColumn<bool>("ownShip");

    const std::optional<double> none;
    QTest::newRow("identity and position alone")
        << QByteArray("id=mmsi:244710041;lat=51.95;lon=4.05") << QByteArray("mmsi:244710041")
        << 51.95 << 4.05 << QByteArray() << none << none << none << false;
    // The heading of 0 must arrive as a value, distinct from an absent one. Type, status, time and
    // category are only accepted here; the test does not compare them.
    QTest::newRow("every field") << QByteArray(
        "id=mmsi:1;lat=-34.25;lon=123.5;name=ANNA MARIA;cog=359.9;sog=12.5;"
        "heading=0;type=70;status=under way;time=2024-05-01T10:00:00Z;"
        "category=cargo;own=1") << QByteArray("mmsi:1")
                                 << -34.25 << 123.5 << QByteArray("ANNA MARIA")
                                 << std::optional(359.9) << std::optional(12.5)
                                 << std::optional(0.0) << true;
    // An unknown field may hold a second '=' or a broken escape without harm, while the same kind
    // of escape in id refuses the record. The ';' at the end does not count as an empty field.
    QTest::newRow("unknown fields ignored, in any order")
        << QByteArray("rot=-3;lon=2;foo=bar=baz;id=car 7;lat=1;x-future=%;") << QByteArray("car 7")
        << 1.0 << 2.0 << QByteArray() << none << none << none << false;
    QTest::newRow("keys in any case, blanks around fields")
        << QByteArray(" ID = a ; Lat=1 ;LON= 2;Name= B ") << QByteArray("a") << 1.0 << 2.0
        << QByteArray("B") << none << none << none << false;
    // The line is split at ';' before values are decoded, so %3B puts a semicolon into the
    // identity without ending the field.
    QTest::newRow("escapes in values")
        << QByteArray("id=a%3Bb;lat=0;lon=0;name=50%25 %3D half") << QByteArray("a;b") << 0.0 << 0.0
        << QByteArray("50% = half") << none << none << none << false;
    // The ends of the map belong to it, as does 0 for course and speed. The upper end of heading
    // is open, so 359.99 stands just below it.
    QTest::newRow("edges of the map and of the ranges")
        << QByteArray("id=e;lat=-90;lon=180;cog=0;sog=0;heading=359.99;own=0") << QByteArray("e")
        << -90.0 << 180.0 << QByteArray() << std::optional(0.0) << std::optional(0.0)
        << std::optional(359.99) << false;
    // An empty cog means no course, not a bad number, and an empty own means false.
    QTest::newRow("empty optional values are absent")
        << QByteArray("id=e;lat=1;lon=2;name=;cog=;own=") << QByteArray("e") << 1.0 << 2.0
        << QByteArray() << none << none << none << false;
}

void VelmoTargetRecordTest::readsFields()
{
    QFETCH(QByteArray, line);
    const TargetRecordCheck check = ReadTargetRecord(line.toStdString());
    // Shows the reader's reason when a line is refused by mistake, and returns, so the record is
    // not dereferenced below when there is none.
    QVERIFY2(check.record, check.reason.c_str());
    QVERIFY(check.reason.empty());
    const TargetRecord& record = *check.record;
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(QByteArray::fromStdString(record.identity), "identity");
    QTEST(record.latitude, "latitude");
    QTEST(record.longitude, "longitude");
    QTEST(QByteArray::fromStdString(record.name), "name");
    QTEST(record.course, "course");
    QTEST(record.speed, "speed");
    QTEST(record.heading, "heading");
    QTEST(record.ownShip, "ownShip");
}

void VelmoTargetRecordTest::refuses_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("reason");
    // Whether latitude and longitude are both known in spite of the refusal. It depends on how far
    // the reader got, so it pins the order of its checks too.
    QTest::addColumn<bool>("positionRead");

    // The position counts as read here, so a missing id must not end the reading before lat and
    // lon.
    QTest::newRow("no identity") << QByteArray("lat=1;lon=2") << QByteArray("no id") << true;
    // Blanks are trimmed first, so an id of one blank is as good as none.
    QTest::newRow("empty identity")
        << QByteArray("id= ;lat=1;lon=2") << QByteArray("no id") << true;
    QTest::newRow("no latitude") << QByteArray("id=a;lon=2") << QByteArray("no lat") << false;
    QTest::newRow("no longitude") << QByteArray("id=a;lat=1") << QByteArray("no lon") << false;
    // Without a ';' the whole line is one field, and the reason quotes all of it.
    QTest::newRow("not a record") << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D")
                                  << QByteArray("field \"0 -34.25000 123.45678 AB_CD A ACARS 5D\" "
                                                "has no '='")
                                  << false;
    QTest::newRow("latitude not a number") << QByteArray("id=a;lat=north;lon=2")
                                           << QByteArray("lat \"north\" is not a number") << false;
    QTest::newRow("latitude with trailing text")
        << QByteArray("id=a;lat=1.5x;lon=2") << QByteArray("lat \"1.5x\" is not a number") << false;
    // Some number parsers accept inf and nan; both must be refused as text that is no number,
    // before the range is looked at.
    QTest::newRow("longitude not finite")
        << QByteArray("id=a;lat=1;lon=inf") << QByteArray("lon \"inf\" is not a number") << false;
    QTest::newRow("latitude nan") << QByteArray("id=a;lat=nan;lon=2")
                                  << QByteArray("lat \"nan\" is not a number") << false;
    // Out of range, but still a number: the position is kept for the log, unlike that of a
    // latitude that cannot be parsed.
    QTest::newRow("latitude out of range")
        << QByteArray("id=a;lat=95;lon=2") << QByteArray("latitude 95 out of range [-90, 90]")
        << true;
    // The reason gives the value in full. Rounded to -90 it would seem to lie within the range it
    // names.
    QTest::newRow("just beyond the south pole")
        << QByteArray("id=a;lat=-90.00001;lon=2")
        << QByteArray("latitude -90.00001 out of range [-90, 90]") << true;
    QTest::newRow("longitude out of range")
        << QByteArray("id=a;lat=1;lon=180.5")
        << QByteArray("longitude 180.5 out of range [-180, 180]") << true;
    // The range is half open: a full circle is refused, north is 0.
    QTest::newRow("course of 360") << QByteArray("id=a;lat=1;lon=2;cog=360")
                                   << QByteArray("course 360 out of range [0, 360)") << true;
    QTest::newRow("negative speed") << QByteArray("id=a;lat=1;lon=2;sog=-1")
                                    << QByteArray("speed -1 out of range [0, ...)") << true;
    // A bad optional field refuses the whole record; it is not dropped to leave the rest standing.
    QTest::newRow("heading not a number") << QByteArray("id=a;lat=1;lon=2;heading=511x")
                                          << QByteArray("heading \"511x\" is not a number") << true;
    QTest::newRow("own neither 0 nor 1") << QByteArray("id=a;lat=1;lon=2;own=yes")
                                         << QByteArray("own \"yes\" is neither 0 nor 1") << true;
    QTest::newRow("time not a date")
        << QByteArray("id=a;lat=1;lon=2;time=yesterday")
        << QByteArray("time \"yesterday\" is not an ISO 8601 date and time") << true;
    // Neither value is preferred. The repeat is refused before a position is taken, although lon
    // is given once and well.
    QTest::newRow("a field twice")
        << QByteArray("id=a;lat=1;lat=3;lon=2") << QByteArray("lat given twice") << false;
    // Only one hex digit follows the %. This too comes before the position is read, although lat
    // and lon are in order.
    QTest::newRow("a bad escape") << QByteArray("id=a%3;lat=1;lon=2")
                                  << QByteArray("id: a % not followed by two hex digits") << false;
    // The check applies to the decoded value: %0A is harmless in the line but becomes a line feed
    // in the name.
    QTest::newRow("a control character in the name")
        << QByteArray("id=a;lat=1;lon=2;name=A%0AB") << QByteArray("name holds a control character")
        << true;
    // One byte over the limit. The length is counted in bytes, so a name with characters of
    // several bytes reaches it sooner.
    QTest::newRow("a name too long") << QByteArray("id=a;lat=1;lon=2;name=" + QByteArray(65, 'N'))
                                     << QByteArray("name holds 65 bytes, at most 64") << true;
}

void VelmoTargetRecordTest::refuses()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, positionRead);
    const TargetRecordCheck check = ReadTargetRecord(line.toStdString());
    QVERIFY(!check.record);
    QTEST(QByteArray::fromStdString(check.reason), "reason");
    // The log keeps the position of a record refused after its position was read.
    QCOMPARE(check.latitude.has_value() && check.longitude.has_value(), positionRead);
}

void VelmoTargetRecordTest::splitsBatch()
{
    // The array keeps the NUL in the middle, and the explicit length carries it into the string;
    // built from a plain pointer, the string would end at id=c by itself and prove nothing. The 1
    // taken off is the literal's own closing NUL.
    const char bytes[] = "id=a;lat=1;lon=2\r\n\n  \nid=b;lat=3;lon=4\nid=c\0id=d";
    const std::string data(bytes, sizeof bytes - 1);
    const std::vector<TargetBatchLine> lines = SplitTargetBatch(data);
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(lines[0].number, std::size_t(1));
    QCOMPARE(lines[0].text, "id=a;lat=1;lon=2");
    QCOMPARE(lines[1].number, std::size_t(4));
    QCOMPARE(lines[1].text, "id=b;lat=3;lon=4");
    // The NUL ends the text, as CF_TEXT is read.
    QCOMPARE(lines[2].number, std::size_t(5));
    QCOMPARE(lines[2].text, "id=c");
    // Line ends alone give no lines at all, not empty ones.
    QVERIFY(SplitTargetBatch(std::string_view("\r\n\n", 3)).empty());
}

void VelmoTargetRecordTest::namesItsFormat()
{
    // The exact text matters to whoever reads the format by it. The fields are the same keys as in
    // the "every field" row above.
    QCOMPARE(TargetFormatText(),
             "version=1;fields=id,lat,lon,name,cog,sog,heading,type,status,time,category,own");
}

void VelmoTargetRecordTest::escapesValues()
{
    // The '=' stays as it is, since a value may contain one. The separator, the % itself and the
    // control characters, 0x7F among them, become a % and two hex digits.
    const std::string odd = "a;b%c\nd\x7f=e";
    QCOMPARE(EscapeTargetValue(odd), "a%3Bb%25c%0Ad%7F=e");
    // What is escaped reads back as it was.
    const TargetRecordCheck check =
        ReadTargetRecord("id=x;lat=0;lon=0;name=" + EscapeTargetValue("a;b%c=e"));
    QVERIFY(check.record);
    QCOMPARE(check.record->name, "a;b%c=e");
}

QTEST_GUILESS_MAIN(VelmoTargetRecordTest)
#include "tst_velmo_target_record.moc"
