// The window's conversion between its Unicode texts and the frame's Windows-1252 bytes.

#include "platform/text/windows1252.h"

#include <QTest>

#include <iterator>
#include <optional>
#include <string>

// Qt Test stores column values in QVariant, which needs this declaration before the type can be
// used in addColumn() and QFETCH.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

struct CodecEntry {
    unsigned char byte;
    // One UTF-16 unit is enough, since Windows-1252 has no character beyond the BMP.
    char16_t codePoint;
};

// The included text supplies the initialisers, so its entries must keep the order byte, then code
// point.
constexpr CodecEntry kCodec[] = {
#include "cp1252_codec.inc"
};

}  // namespace

class TestWindows1252 : public QObject {
    Q_OBJECT
private slots:
    void toWindows1252_data();
    void toWindows1252();
    void everyByteComesBackUnchanged();
    void agreesWithTheCodec_data();
    void agreesWithTheCodec();
};

void TestWindows1252::toWindows1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<std::string>>("bytes");

    using Bytes = std::optional<std::string>;
    QTest::newRow("ASCII frame") << QString("0 -34.25000 123.45678 AB_CD A ACARS 5D")
                                 << Bytes("0 -34.25000 123.45678 AB_CD A ACARS 5D");
    // Empty text converts to an empty string, which differs from the missing value that means
    // refusal.
    QTest::newRow("empty text") << QString() << Bytes("");
    QTest::newRow("tab and control bytes") << QString("a\tb\x01") << Bytes("a\tb\x01");
    QTest::newRow("e acute of Latin-1") << QString(QChar(0xE9)) << Bytes("\xE9");
    QTest::newRow("y diaeresis, the last byte") << QString(QChar(0xFF)) << Bytes("\xFF");
    QTest::newRow("no-break space") << QString(QChar(0xA0)) << Bytes("\xA0");
    QTest::newRow("euro sign is 0x80") << QString(QChar(0x20AC)) << Bytes("\x80");
    QTest::newRow("left double quote is 0x93") << QString(QChar(0x201C)) << Bytes("\x93");
    QTest::newRow("capital Y diaeresis is 0x9F") << QString(QChar(0x0178)) << Bytes("\x9F");
    QTest::newRow("z caron is 0x9E") << QString(QChar(0x017E)) << Bytes("\x9E");
    // Five bytes have no character in the code page. They map to the control of the same number,
    // so that any byte can make the round trip.
    QTest::newRow("undefined 0x81 as its control") << QString(QChar(0x81)) << Bytes("\x81");
    QTest::newRow("undefined 0x8D, 0x8F, 0x90, 0x9D as their controls")
        << QString::fromUtf16(u"\u008D\u008F\u0090\u009D") << Bytes("\x8D\x8F\x90\x9D");
    // Byte 0x80 already belongs to the euro sign. Accepting U+0080 as well would give two
    // characters the same byte, and one would come back changed.
    QTest::newRow("control U+0080 has no byte") << QString(QChar(0x80)) << Bytes();
    QTest::newRow("control U+009E has no byte") << QString(QChar(0x9E)) << Bytes();
    QTest::newRow("Greek omega refused") << QString::fromUtf16(u"AB\u03A9CD") << Bytes();
    // The character takes two UTF-16 units, a surrogate pair, and neither half has a byte.
    QTest::newRow("character beyond the BMP refused")
        << QString::fromUtf8("AB\xF0\x9F\x9A\x80") << Bytes();
}

void TestWindows1252::toWindows1252()
{
    QFETCH(QString, text);
    QFETCH(std::optional<std::string>, bytes);

    QCOMPARE(ToWindows1252(text), bytes);
    // The way back is checked only for accepted text; a refusal leaves no bytes to convert.
    if (bytes)
        QCOMPARE(FromWindows1252(*bytes), text);
}

void TestWindows1252::everyByteComesBackUnchanged()
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(char(byte));

    const QString text = FromWindows1252(all);
    // One character for each byte: a conversion that stopped at the NUL in first place would give
    // a shorter text.
    QCOMPARE(text.size(), 256);
    QCOMPARE(ToWindows1252(text), std::optional<std::string>(all));
}

void TestWindows1252::agreesWithTheCodec_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");
    // 256 bytes less the five undefined ones. A table of another length stops the build, so no row
    // can go missing unnoticed.
    static_assert(std::size(kCodec) == 251);
    for (const CodecEntry& entry : kCodec)
        QTest::addRow("0x%02X", entry.byte) << int(entry.byte) << int(entry.codePoint);
}

void TestWindows1252::agreesWithTheCodec()
{
    QFETCH(int, byte);
    QFETCH(int, codePoint);

    // The single-byte lookup and both text conversions are checked against the same entry, so they
    // can't drift apart.
    QCOMPARE(int(Windows1252CodePoint(static_cast<unsigned char>(byte))), codePoint);
    const std::string bytes(1, char(byte));
    QCOMPARE(FromWindows1252(bytes), QString(QChar(char16_t(codePoint))));
    QCOMPARE(ToWindows1252(QString(QChar(char16_t(codePoint)))), std::optional<std::string>(bytes));
}

// Only values are converted here, so the test needs no application object.
QTEST_APPLESS_MAIN(TestWindows1252)
#include "tst_windows1252.moc"
