// DDE names on the bus: folded, escaped, reversible, and always valid D-Bus names.

#include <systemd/sd-bus.h>

#include <QTest>

#include "platform/dde/dde_names.h"

// Checks that DDE names survive the trip to D-Bus names and back. One data table drives escaping,
// unescaping, bus names and object paths together. A second table feeds elements that the escaping
// would not produce, and the remaining tests probe the length limit and names outside the
// library's own prefixes. The round trip gives back the case-folded name, so "Velmo" returns as
// "velmo".
class TestDdeNames : public QObject {
    Q_OBJECT

private slots:
    void escape_data();
    void escape();
    void malformedElementsAreRefused_data();
    void malformedElementsAreRefused();
    void longestServiceName();
    void tooLongBusNamesAreNoService_data();
    void tooLongBusNamesAreNoService();
    void foreignBusNamesAreNoService();
};

void TestDdeNames::escape_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("element");

    QTest::newRow("letters fold to lower case") << QByteArray("Velmo") << QByteArray("velmo");
    // The underscore introduces an escape, so it must be escaped itself (0x5F), or a literal one
    // could be read back as the start of a code.
    QTest::newRow("underscore is escaped")
        << QByteArray("DDEServer_VELMO") << QByteArray("ddeserver_5Fvelmo");
    // An element of a well-known bus name may not begin with a digit, so '1' (0x31) becomes "_31"
    // there, while the next row keeps it bare.
    QTest::newRow("leading digit is escaped") << QByteArray("1st") << QByteArray("_31st");
    QTest::newRow("inner digit is kept") << QByteArray("a1") << QByteArray("a1");
    QTest::newRow("dot, blank, hyphen and slash")
        << QByteArray("a.b c-d/e") << QByteArray("a_2Eb_20c_2Dd_2Fe");
    // Only ASCII letters fold: byte C9 keeps its value instead of becoming E9.
    QTest::newRow("Windows-1252 letters") << QByteArray("\xC9t\xE9") << QByteArray("_C9t_E9");
    QTest::newRow("control byte") << QByteArray("a\x01") << QByteArray("a_01");
    // D-Bus forbids empty elements. A lone "_" can stand for the empty name because a real
    // underscore is written "_5F".
    QTest::newRow("empty name") << QByteArray("") << QByteArray("_");
    QTest::newRow("underscore alone") << QByteArray("_") << QByteArray("_5F");
}

void TestDdeNames::escape()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, element);
    const std::string escaped = dde::EscapeName(name.toStdString());
    QCOMPARE(QByteArray::fromStdString(escaped), element);
    QCOMPARE(dde::UnescapeName(escaped), dde::FoldCase(name.toStdString()));

    const std::optional<std::string> busName = dde::ServiceBusName(name.toStdString());
    QVERIFY(busName);
    QVERIFY(sd_bus_service_name_is_valid(busName->c_str()));
    QCOMPARE(dde::ServiceFromBusName(*busName), dde::FoldCase(name.toStdString()));
    const std::string path = dde::TopicPath(name.toStdString());
    QVERIFY(sd_bus_object_path_is_valid(path.c_str()));
    QCOMPARE(dde::TopicFromPath(path), dde::FoldCase(name.toStdString()));
}

// Decoding accepts only the spelling that EscapeName writes, so one name cannot have two elements.
// "_61" is refused because 'a' is written bare, and "_2e" because hex digits are upper case.
void TestDdeNames::malformedElementsAreRefused_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::newRow("cut escape") << QByteArray("a_4");
    QTest::newRow("not hex") << QByteArray("_zz");
    QTest::newRow("lower-case hex") << QByteArray("_2e");
    QTest::newRow("upper-case letter") << QByteArray("Velmo");
    QTest::newRow("escaped letter") << QByteArray("_61");
    QTest::newRow("escaped inner digit") << QByteArray("a_30");
    QTest::newRow("bare leading digit") << QByteArray("1st");
    QTest::newRow("nothing") << QByteArray("");
}

void TestDdeNames::malformedElementsAreRefused()
{
    QFETCH(QByteArray, element);
    QVERIFY(!dde::UnescapeName(element.toStdString()));
}

void TestDdeNames::longestServiceName()
{
    // D-Bus allows a bus name 255 characters, prefix included.
    const std::size_t room = 255 - dde::kServicePrefix.size();
    QVERIFY(dde::ServiceBusName(std::string(room, 'a')));
    QVERIFY(!dde::ServiceBusName(std::string(room + 1, 'a')));
    // Escaping triples a byte: 78 dots need 234 characters.
    QVERIFY(!dde::ServiceBusName(std::string(78, '.')));
    // Division rounds down, so this is the largest number of dots that fits: a room of 233 gives
    // 77 dots, or 231 characters.
    QVERIFY(dde::ServiceBusName(std::string(room / 3, '.')));
    QCOMPARE(dde::ServiceFromBusName(std::string(dde::kServicePrefix) + std::string(room, 'a')),
             std::string(room, 'a'));
}

// Names that ServiceBusName refuses to make, though their elements decode.
void TestDdeNames::tooLongBusNamesAreNoService_data()
{
    QTest::addColumn<QByteArray>("element");
    const qsizetype room = qsizetype(255 - dde::kServicePrefix.size());
    QTest::newRow("one character too many") << QByteArray(room + 1, 'a');
    // This decodes to exactly room bytes but takes room + 2 characters escaped, so the limit must
    // be applied to the escaped form.
    QTest::newRow("escapes past the limit") << QByteArray(room - 1, 'a') + "_2E";
    QTest::newRow("31 characters too many") << QByteArray(room + 31, 'a');
}

void TestDdeNames::tooLongBusNamesAreNoService()
{
    QFETCH(QByteArray, element);
    // Shows that the element itself decodes, which leaves length as the reason for the refusal
    // below.
    QVERIFY(dde::UnescapeName(element.toStdString()));
    QVERIFY(!dde::ServiceFromBusName(std::string(dde::kServicePrefix) + element.toStdString()));
}

void TestDdeNames::foreignBusNamesAreNoService()
{
    QVERIFY(!dde::ServiceFromBusName("org.freedesktop.DBus"));
    // The prefix alone leaves an empty element, which is not the same as "_", the empty name.
    QVERIFY(!dde::ServiceFromBusName(dde::kServicePrefix));
    QVERIFY(!dde::TopicFromPath("/org/velmo/Dde/Topic"));
    // A topic is exactly one path element; the next case shows that the prefix must also end at a
    // slash.
    QVERIFY(!dde::TopicFromPath("/org/velmo/Dde/Topic/a/b"));
    QVERIFY(!dde::TopicFromPath("/org/velmo/Dde/Topicx"));
}

QTEST_APPLESS_MAIN(TestDdeNames)
#include "tst_dde_names.moc"
