// DDE names on the bus: folded, escaped, reversible, and always valid D-Bus names.

#include <systemd/sd-bus.h>

#include <QTest>

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_wide_names.h"

// Checks the mapping of DDE names to D-Bus names and object paths, and back again. A name is
// folded to lower case and its bytes are escaped into one element, which forms the tail of a bus
// name or a topic path; decoding must return the folded name or refuse the input. On top of that
// sit server names that carry their owner's unique bus name, and UTF-16 names stored as bytes. Qt
// Test runs a case once for each row of its matching _data slot, and the column names and types
// there must agree with the QFETCH calls.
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
    void instanceNames_data();
    void instanceNames();
    void wideNames_data();
    void wideNames();
    void malformedWideNames();
};

void TestDdeNames::escape_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("element");

    QTest::newRow("letters fold to lower case") << QByteArray("Velmo") << QByteArray("velmo");
    // The underscore introduces an escape, so a literal one must itself be written as its hex
    // code. Otherwise the name "a_2E" would share an element with "a.".
    QTest::newRow("underscore is escaped")
        << QByteArray("DDEServer_VELMO") << QByteArray("ddeserver_5Fvelmo");
    // An element of a well-known bus name may not begin with a digit, so "1" (0x31) becomes "_31"
    // in first place only.
    QTest::newRow("leading digit is escaped") << QByteArray("1st") << QByteArray("_31st");
    QTest::newRow("inner digit is kept") << QByteArray("a1") << QByteArray("a1");
    QTest::newRow("dot, blank, hyphen and slash")
        << QByteArray("a.b c-d/e") << QByteArray("a_2Eb_20c_2Dd_2Fe");
    // Only ASCII letters fold: 0xC9 keeps its own byte and does not become 0xE9, its lower-case
    // form in Windows-1252.
    QTest::newRow("Windows-1252 letters") << QByteArray("\xC9t\xE9") << QByteArray("_C9t_E9");
    QTest::newRow("control byte") << QByteArray("a\x01") << QByteArray("a_01");
    // D-Bus allows no empty element, so a lone underscore stands for the empty name. It cannot
    // clash with the name "_", which is written "_5F".
    QTest::newRow("empty name") << QByteArray("") << QByteArray("_");
    QTest::newRow("underscore alone") << QByteArray("_") << QByteArray("_5F");
}

void TestDdeNames::escape()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, element);
    const std::string escaped = dde::EscapeName(name.toStdString());
    QCOMPARE(QByteArray::fromStdString(escaped), element);
    // Case is lost on the way out, so the round trip is compared with the folded name, not with
    // the original.
    QCOMPARE(dde::UnescapeName(escaped), dde::FoldCase(name.toStdString()));

    const std::optional<std::string> busName = dde::ServiceBusName(name.toStdString());
    QVERIFY(busName);
    QVERIFY(sd_bus_service_name_is_valid(busName->c_str()));
    QCOMPARE(dde::ServiceFromBusName(*busName), dde::FoldCase(name.toStdString()));
    const std::string path = dde::TopicPath(name.toStdString());
    QVERIFY(sd_bus_object_path_is_valid(path.c_str()));
    QCOMPARE(dde::TopicFromPath(path), dde::FoldCase(name.toStdString()));
}

// A name has a single valid spelling. Decoding therefore refuses cut or non-hex escapes, and also
// readable spellings that EscapeName would not produce, so that two different bus names cannot
// decode to one service.
void TestDdeNames::malformedElementsAreRefused_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::newRow("cut escape") << QByteArray("a_4");
    QTest::newRow("not hex") << QByteArray("_zz");
    QTest::newRow("lower-case hex") << QByteArray("_2e");
    QTest::newRow("upper-case letter") << QByteArray("Velmo");
    // 0x61 is "a", which needs no escape.
    QTest::newRow("escaped letter") << QByteArray("_61");
    // 0x30 is "0", which is escaped only when it comes first.
    QTest::newRow("escaped inner digit") << QByteArray("a_30");
    QTest::newRow("bare leading digit") << QByteArray("1st");
    // The empty name is spelled "_", so an element with no characters is an error and not that
    // name.
    QTest::newRow("nothing") << QByteArray("");
}

void TestDdeNames::malformedElementsAreRefused()
{
    QFETCH(QByteArray, element);
    QVERIFY(!dde::UnescapeName(element.toStdString()));
}

void TestDdeNames::longestServiceName()
{
    // D-Bus limits a bus name to 255 characters, prefix included; the rest is what the escaped
    // service may fill.
    const std::size_t room = 255 - dde::kServicePrefix.size();
    QVERIFY(dde::ServiceBusName(std::string(room, 'a')));
    QVERIFY(!dde::ServiceBusName(std::string(room + 1, 'a')));
    // Escaping triples a byte: 78 dots need 234 characters.
    QVERIFY(!dde::ServiceBusName(std::string(78, '.')));
    // The division rounds down, so the escaped dots take at most room characters.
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
    // The decoded name has exactly room characters, but its element has (room - 1) + 3 = room + 2.
    // The limit counts escaped characters.
    QTest::newRow("escapes past the limit") << QByteArray(room - 1, 'a') + "_2E";
    QTest::newRow("31 characters too many") << QByteArray(room + 31, 'a');
}

void TestDdeNames::tooLongBusNamesAreNoService()
{
    QFETCH(QByteArray, element);
    // The element decodes by itself, which shows that the refusal below comes from the length
    // alone.
    QVERIFY(dde::UnescapeName(element.toStdString()));
    QVERIFY(!dde::ServiceFromBusName(std::string(dde::kServicePrefix) + element.toStdString()));
}

void TestDdeNames::foreignBusNamesAreNoService()
{
    QVERIFY(!dde::ServiceFromBusName("org.freedesktop.DBus"));
    // The bare prefix has no element after it; the empty service would still carry "_".
    QVERIFY(!dde::ServiceFromBusName(dde::kServicePrefix));
    QVERIFY(!dde::TopicFromPath("/org/velmo/Dde/Topic"));
    // A topic is one path element. A slash within a topic name is escaped as "_2F", so a further
    // separator cannot belong to it.
    QVERIFY(!dde::TopicFromPath("/org/velmo/Dde/Topic/a/b"));
    // Sharing the leading characters is not enough: a separator must follow them.
    QVERIFY(!dde::TopicFromPath("/org/velmo/Dde/Topicx"));
}

// A server's own name: its service and the unique bus name of its connection, back from the name
// and from its bus name; a name not of that form is no server's.
void TestDdeNames::instanceNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("owner");

    QTest::newRow("a server's") << QByteArray("velmo(:1.42)") << QByteArray("velmo")
                                << QByteArray(":1.42");
    // The split is made at the last opening parenthesis, so "a(b)(:1.7)" gives "a(b)" and ":1.7".
    QTest::newRow("parentheses in the service")
        << QByteArray("a(b)(:1.7)") << QByteArray("a(b)") << QByteArray(":1.7");
    // An empty service column marks a name that must not split; the owner column is then unused.
    QTest::newRow("no service") << QByteArray("(:1.2)") << QByteArray() << QByteArray();
    QTest::newRow("no unique name") << QByteArray("velmo(:)") << QByteArray() << QByteArray();
    QTest::newRow("an empty element") << QByteArray("velmo(:1..2)") << QByteArray() << QByteArray();
    QTest::newRow("a trailing dot") << QByteArray("velmo(:1.)") << QByteArray() << QByteArray();
    // A unique bus name starts with a colon, so a well-known name in the parentheses does not
    // count as an owner.
    QTest::newRow("a well-known name")
        << QByteArray("velmo(org.x)") << QByteArray() << QByteArray();
    QTest::newRow("a blank") << QByteArray("velmo(:1.2 )") << QByteArray() << QByteArray();
    QTest::newRow("unclosed") << QByteArray("velmo(:1.2") << QByteArray() << QByteArray();
}

void TestDdeNames::instanceNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, owner);
    const std::optional<dde::InstanceName> split = dde::SplitInstanceName(name.toStdString());
    const std::optional<std::string> busName = dde::ServiceBusName(name.toStdString());
    QVERIFY(busName);
    if (service.isEmpty()) {
        QVERIFY(!split);
        // A name that does not split is served whole, as an ordinary service. The bus name holds
        // the folded form, so the rows must be in lower case for this comparison to hold.
        QCOMPARE(dde::ServedService(*busName), std::optional<std::string>(name.toStdString()));
        return;
    }
    QVERIFY(split);
    QCOMPARE(split->service, service.toStdString());
    QCOMPARE(split->owner, owner.toStdString());
    QCOMPARE(dde::InstanceServiceName(split->service, split->owner), name.toStdString());
    QCOMPARE(dde::ServedService(*busName), std::optional<std::string>(service.toStdString()));
}

// A UTF-16 name: Windows-1252's own byte name when the code page carries it, else a form that
// starts with a NUL, which no A name holds, so that its bus element starts with "_00".
void TestDdeNames::wideNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("ansi");
    QTest::addColumn<QByteArray>("element");

    QTest::newRow("ASCII") << u"Velmo"_qs << QByteArray("Velmo") << QByteArray("Velmo")
                           << QByteArray("velmo");
    QTest::newRow("Latin-1 letters") << u"\u00C9t\u00E9"_qs << QByteArray("\xC9t\xE9")
                                     << QByteArray("\xC9t\xE9") << QByteArray("_C9t_E9");
    // The literals are split because "\x805" would be read as one hex escape. In the element,
    // "_80" ends after two digits and the inner "5" stays bare.
    QTest::newRow("the euro sign, 0x80") << u"\u20AC5"_qs
                                         << QByteArray("\x80"
                                                       "5")
                                         << QByteArray("\x80"
                                                       "5")
                                         << QByteArray("_805");
    QTest::newRow("an unassigned byte, as its C1 control")
        << u"a\u0081"_qs << QByteArray("a\x81") << QByteArray("a\x81") << QByteArray("a_81");
    // The length is passed explicitly since a constructor that looks for the terminator would stop
    // at the leading NUL: 1 + 2 bytes of UTF-8 + 4 letters = 7.
    const QByteArray omega("\0\xCE\xA9mega", 7);
    QTest::newRow("Greek") << u"\u03A9mega"_qs << omega << QByteArray("?mega")
                           << QByteArray("_00_CE_A9mega");
    const QByteArray nihon("\0\xE6\x97\xA5\xE6\x9C\xAC", 7);
    QTest::newRow("Japanese") << u"\u65E5\u672C"_qs << nihon << QByteArray("??")
                              << QByteArray("_00_E6_97_A5_E6_9C_AC");
    // The two surrogates form one code point, hence one four-byte UTF-8 sequence and a single "?"
    // in the ANSI text.
    const QByteArray face("\0\xF0\x9F\x98\x80", 5);
    QTest::newRow("beyond the BMP, a surrogate pair")
        << u"\U0001F600"_qs << face << QByteArray("?") << QByteArray("_00_F0_9F_98_80");
    // One character outside the code page turns the whole name into UTF-8: U+00C9 is stored as C3
    // 89, not C9. The ANSI text still gives C9 and 80 for the two letters it can carry.
    const QByteArray mixed("\0\xC3\x89\xE2\x82\xAC\xCE\xA9", 8);
    QTest::newRow("1252 letters beside others")
        << u"\u00C9\u20AC\u03A9"_qs << mixed << QByteArray("\xC9\x80?")
        << QByteArray("_00_C3_89_E2_82_AC_CE_A9");
}

void TestDdeNames::wideNames()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, ansi);
    QFETCH(QByteArray, element);
    const std::optional<std::string> made = dde::NameOfWide(text.toStdU16String());
    QVERIFY(made);
    QCOMPARE(QByteArray::fromStdString(*made), name);
    // The stored name keeps its case, so the text comes back exactly; folding comes in only with
    // the bus element.
    QCOMPARE(QString::fromStdU16String(dde::WideOfName(*made)), text);
    QCOMPARE(QByteArray::fromStdString(dde::AnsiOfName(*made)), ansi);
    QCOMPARE(QByteArray::fromStdString(dde::EscapeName(*made)), element);
    QCOMPARE(dde::UnescapeName(element.toStdString()), dde::FoldCase(*made));
}

// Text that is no UTF-16 makes no name; bytes after the NUL that are no UTF-8, which only a peer
// can send, read as U+FFFD each.
void TestDdeNames::malformedWideNames()
{
    // A high surrogate at the end, a low one with no high before it, and a high one followed by a
    // plain letter.
    QVERIFY(!dde::NameOfWide(std::u16string{u'a', char16_t(0xD800)}));
    QVERIFY(!dde::NameOfWide(std::u16string{char16_t(0xDC00), u'a'}));
    QVERIFY(!dde::NameOfWide(std::u16string{u'a', char16_t(0xD800), u'b'}));
    // After the "a" come a stray FF, the overlong pair C0 80 and the encoded surrogate ED A0 80.
    // Each of these six bytes is replaced separately, not once per sequence.
    const std::string malformed("\0a\xFF\xC0\x80\xED\xA0\x80", 8);
    QCOMPARE(dde::WideOfName(malformed), u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    QCOMPARE(dde::AnsiOfName(malformed), "a??????");
    // Every byte name reads back from its UTF-16 spelling.
    std::string bytes;
    // Starts at 1 because a leading NUL would mark the rest as UTF-8.
    for (int byte = 1; byte < 256; ++byte)
        bytes += char(byte);
    QCOMPARE(dde::NameOfWide(dde::WideOfName(bytes)), bytes);
}

QTEST_APPLESS_MAIN(TestDdeNames)
#include "tst_dde_names.moc"
