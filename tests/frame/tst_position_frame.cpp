/*
 * Pins the exact bytes of a position frame: code 0, two coordinates, label, category and tag,
 * separated by single blanks, then a checksum of the body. BuildPositionFrame is tested as a
 * whole, then its number text and name fields by cutting them out of a finished frame, and the
 * helpers for checksum, hexadecimal digits, trimming and replacing are called directly. Each _data
 * slot supplies the rows for the slot it is named after. Text travels through the tables as
 * QByteArray and becomes std::string only for the call, so tabs and bytes above 0x7F are compared
 * exactly.
 */
#include <QtTest>

#include <clocale>
#include <cmath>
#include <limits>

#include "frame/position_frame.h"
#include "frame/text_helpers.h"

namespace {

// Copies by length and does no text decoding, so bytes such as 0xE9 reach the tested functions as
// they stand.
std::string Bytes(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// A refused frame turns into one empty field instead of a read of an empty optional, so a caller
// must check the field count before it indexes the list.
QList<QByteArray> FieldsOf(const std::optional<std::string>& frame)
{
    return QByteArray::fromStdString(frame.value_or("")).split(' ');
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

class TestPositionFrame : public QObject {
    Q_OBJECT

private slots:
    void wholeFrame_data();
    void wholeFrame();
    void coordinate_data();
    void coordinate();
    void coordinateUnderDecimalCommaLocale();
    void nameFields_data();
    void nameFields();
    void checksum_data();
    void checksum();
    void hexDigits_data();
    void hexDigits();
    void trimBlanks_data();
    void trimBlanks();
    void replaceChar_data();
    void replaceChar();
};

void TestPositionFrame::wholeFrame_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("frame");

    // The blank in the label becomes _, without which the frame would split into eight fields
    // instead of seven.
    QTest::newRow("demonstration values")
        << -34.25 << 123.45678 << QByteArray("AB CD") << QByteArray("A") << QByteArray("ACARS")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D");
    // 1 + 9 + 10 + 20 + 1 + 10 characters and five blanks make 56; a blank and the checksum bring
    // the frame to 59.
    QTest::newRow("widest fields give a body of 56")
        << -90.0 << -180.0 << QByteArray("ABCDEFGHIJKLMNOPQRST") << QByteArray("")
        << QByteArray("ABCDEFGHIJ")
        << QByteArray("0 -90.00000 -180.00000 ABCDEFGHIJKLMNOPQRST _ ABCDEFGHIJ 60");
    // N differs from the D of the next row by 0x0A, and D makes the body sum to 0, so this one
    // sums to 0A.
    QTest::newRow("checksum below 16 keeps its leading zero")
        << 0.0 << 0.0 << QByteArray("AN") << QByteArray("A") << QByteArray("T")
        << QByteArray("0 0.00000 0.00000 AN A T 0A");
    QTest::newRow("checksum of 0 is two zeros")
        << 0.0 << 0.0 << QByteArray("AD") << QByteArray("A") << QByteArray("T")
        << QByteArray("0 0.00000 0.00000 AD A T 00");
    QTest::newRow("tab and high byte are kept and summed")
        << 48.85661 << 2.35222 << QByteArray("Tour\tEiffel") << QByteArray("L")
        << QByteArray("Paris\xe9") << QByteArray("0 48.85661 2.35222 Tour\tEiffel L Paris\xe9 CA");
}

void TestPositionFrame::wholeFrame()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, frame);

    const auto built =
        BuildPositionFrame(latitude, longitude, Bytes(label), Bytes(category), Bytes(tag));
    QVERIFY(built.has_value());
    QCOMPARE(QByteArray::fromStdString(*built), frame);
}

void TestPositionFrame::coordinate_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("zero") << 0.0 << QByteArray("0.00000");
    QTest::newRow("longitude -180 fills ten characters") << -180.0 << QByteArray("-180.00000");
    // 0.015625 is 2^-6 and held exactly, so this is a true tie; rounding halves to even would give
    // 0.01562.
    QTest::newRow("exact half rounds up") << 0.015625 << QByteArray("0.01563");
    // This literal and the next both end in a 5 at the sixth decimal and are stored a little low:
    // 162.367075 by about 2E-16, 867.250635 by about 1E-14. Together the rows fix how much of such
    // an error is rounded away before the cut to five decimals. Rounding the exact binary value
    // once would give 162.36707; rounding the literal's own digits would give 867.25064.
    QTest::newRow("first stage lifts a value held just below the half")
        << 162.367075 << QByteArray("162.36708");
    QTest::newRow("value held too far below the half stays below")
        << 867.250635 << QByteArray("867.25063");
    QTest::newRow("carry into a new integer digit") << 9.999996 << QByteArray("10.00000");
    QTest::newRow("sixth decimal 4 is cut") << 1.234564 << QByteArray("1.23456");
    // The sign comes from the value, not from the rounded digits, so a tiny negative and -0.0 both
    // keep it.
    QTest::newRow("negative rounding to zero keeps its minus")
        << -0.000001 << QByteArray("-0.00000");
    QTest::newRow("negative zero keeps its minus") << -0.0 << QByteArray("-0.00000");
    QTest::newRow("smallest subnormal")
        << std::numeric_limits<double>::denorm_min() << QByteArray("0.00000");
    QTest::newRow("just below 1024 carries to 1024") << 1023.999995 << QByteArray("1024.00000");
    QTest::newRow("1500.123455 as written") << 1500.123455 << QByteArray("1500.12346");
    QTest::newRow("-4000.5") << -4000.5 << QByteArray("-4000.50000");
    QTest::newRow("nine integer digits as written")
        << 123456789.123455 << QByteArray("123456789.12346");
    // The nearest double is 99999999999999991611392; the text must still be a 1 with 23 zeros.
    QTest::newRow("1e23 as written") << 1e23 << QByteArray("100000000000000000000000.00000");
    // This row and the next fix the switch of form: the largest double below 2^120 is written in
    // full with 37 integer digits, and 2^120 itself as a mantissa with five decimals and an
    // exponent without a plus sign.
    QTest::newRow("just below 2^120 still fixed")
        << std::nextafter(0x1p120, 0.0)
        << QByteArray("1329227995784915700000000000000000000.00000");
    QTest::newRow("2^120 turns scientific") << 0x1p120 << QByteArray("1.32923E36");
    QTest::newRow("scientific negative") << -1e300 << QByteArray("-1.00000E300");
    // 9.999995 rounds to 10.00000, which has to be brought back to 1.00000 with the exponent
    // raised by one.
    QTest::newRow("scientific mantissa carries into the exponent")
        << 9.999995e200 << QByteArray("1.00000E201");
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max() << QByteArray("1.79769E308");
    QTest::newRow("NaN") << kNaN << QByteArray("NAN");
    QTest::newRow("NaN with its sign bit set") << -kNaN << QByteArray("NAN");
    QTest::newRow("infinity") << kInfinity << QByteArray("INF");
    QTest::newRow("negative infinity") << -kInfinity << QByteArray("-INF");
}

void TestPositionFrame::coordinate()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);

    // The value goes into both coordinates so that each is checked with the same rows. Empty names
    // come out as _, so the split still finds seven fields.
    const QList<QByteArray> fields = FieldsOf(BuildPositionFrame(value, value, "", "", ""));
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[1], text);
    QCOMPARE(fields[2], text);
}

void TestPositionFrame::coordinateUnderDecimalCommaLocale()
{
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the loop.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool commaLocale = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point == std::string(",")) {
            commaLocale = true;
            break;
        }
    }
    const auto frame = BuildPositionFrame(-34.25, 123.45678, "AB CD", "A", "ACARS");
    // Restored before the QSKIP and QCOMPARE, since both can leave the slot and later tests would
    // then run under the other locale.
    std::setlocale(LC_ALL, previous.c_str());
    if (!commaLocale)
        QSKIP("no locale with a decimal comma is installed");
    QCOMPARE(QByteArray::fromStdString(frame.value_or("")),
             QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D"));
}

void TestPositionFrame::nameFields_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QByteArray>("fields");  // label, category and tag as written

    const QByteArray twenty(20, 'L');
    const QByteArray ten(10, 'T');
    QTest::newRow("outer blanks trimmed, inner blanks each become _")
        << QByteArray("  AB  CD ") << QByteArray("A") << QByteArray("X") << false
        << QByteArray("AB__CD A X");
    QTest::newRow("label of 20 is accepted")
        << twenty << QByteArray("A") << QByteArray("X") << false << twenty + " A X";
    QTest::newRow("label of 21 is refused")
        << twenty + "L" << QByteArray("A") << QByteArray("X") << true << QByteArray();
    // Outer blanks go before the length is measured, while inner ones count: 3 + 20 + 2 bytes pass
    // here, and 10 + 1 + 10 fail in the next row.
    QTest::newRow("label of 20 between blanks is accepted")
        << "   " + twenty + "  " << QByteArray("A") << QByteArray("X") << false << twenty + " A X";
    QTest::newRow("label of 21 once its inner blank is counted")
        << QByteArray("ABCDEFGHIJ KLMNOPQRST") << QByteArray("A") << QByteArray("X") << true
        << QByteArray();
    QTest::newRow("label of blanks becomes _")
        << QByteArray("    ") << QByteArray("A") << QByteArray("X") << false << QByteArray("_ A X");
    QTest::newRow("empty label becomes _")
        << QByteArray() << QByteArray("A") << QByteArray("X") << false << QByteArray("_ A X");
    QTest::newRow("tabs at the ends of a label stay")
        << QByteArray("\tAB\t") << QByteArray("A") << QByteArray("X") << false
        << QByteArray("\tAB\t A X");
    QTest::newRow("high bytes stay")
        << QByteArray("\xe9t\xe9 \xff") << QByteArray("A") << QByteArray("\x80") << false
        << QByteArray("\xe9t\xe9_\xff A \x80");
    for (const char* category : {"A", "B", "E", "G", "T", "M", "S", "C", "H", "L", "_"})
        QTest::addRow("category %s is accepted", category)
            << QByteArray("X") << QByteArray(category) << QByteArray("X") << false
            << QByteArray("X ") + category + " X";
    QTest::newRow("category with blanks around it")
        << QByteArray("X") << QByteArray("  M ") << QByteArray("X") << false << QByteArray("X M X");
    QTest::newRow("empty category becomes _")
        << QByteArray("X") << QByteArray() << QByteArray("X") << false << QByteArray("X _ X");
    QTest::newRow("category of blanks becomes _")
        << QByteArray("X") << QByteArray("   ") << QByteArray("X") << false << QByteArray("X _ X");
    // Case is not folded, more than one character is too many, and a tab is not trimmed, so a tab
    // before A is refused although a blank there would be dropped.
    for (const char* category : {"a", "AB", "A B", "Z", "\tA", "A\t", "__"})
        QTest::addRow("category \"%s\" is refused", category)
            << QByteArray("X") << QByteArray(category) << QByteArray("X") << true << QByteArray();
    QTest::newRow("tag of 10 is accepted")
        << QByteArray("X") << QByteArray("A") << ten << false << "X A " + ten;
    QTest::newRow("tag of 11 is refused")
        << QByteArray("X") << QByteArray("A") << ten + "T" << true << QByteArray();
    QTest::newRow("tag loses its outer blanks, gets _ between words")
        << QByteArray("X") << QByteArray("A") << QByteArray("  ab cd  ") << false
        << QByteArray("X A ab_cd");
    QTest::newRow("empty tag becomes _")
        << QByteArray("X") << QByteArray("A") << QByteArray() << false << QByteArray("X A _");
    QTest::newRow("tab inside a tag stays")
        << QByteArray("X") << QByteArray("A") << QByteArray("\tab\tcd\t") << false
        << QByteArray("X A \tab\tcd\t");
}

void TestPositionFrame::nameFields()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, tag);
    QFETCH(bool, refused);
    QFETCH(QByteArray, fields);

    const auto frame = BuildPositionFrame(1.5, -2.5, Bytes(label), Bytes(category), Bytes(tag));
    QCOMPARE(!frame.has_value(), refused);
    // A refusal carries no frame, so the slot ends here before the optional is read.
    if (refused)
        return;
    const QByteArray prefix = "0 1.50000 -2.50000 ";
    const QByteArray text = QByteArray::fromStdString(*frame);
    QVERIFY2(text.startsWith(prefix), text.constData());
    // Cuts the blank and two checksum digits off the end and the prefix off the start: 0 1.50000
    // -2.50000 X A X with its checksum leaves X A X.
    QCOMPARE(text.chopped(3).mid(prefix.size()), fields);
}

void TestPositionFrame::checksum_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("checksum");

    QTest::newRow("demonstration body")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS") << QByteArray("5D");
    QTest::newRow("empty body") << QByteArray() << QByteArray("00");
    // The checksum is the exclusive or of the body's bytes: two equal bytes cancel, and in the
    // next row 0x30 and 0x3A leave 0x0A.
    QTest::newRow("sum of 0") << QByteArray("AA") << QByteArray("00");
    QTest::newRow("sum below 16") << QByteArray("0:") << QByteArray("0A");
    QTest::newRow("sum of 15") << QByteArray("\x0f") << QByteArray("0F");
    QTest::newRow("sum of 16") << QByteArray("\x10") << QByteArray("10");
    // A byte widened with its sign would come out as FFFFFF80, so it has to be taken as unsigned.
    QTest::newRow("high byte") << QByteArray("\x80") << QByteArray("80");
    QTest::newRow("sum of 255") << QByteArray("\xf0\x0f") << QByteArray("FF");
    // 0x41, 0x09 and 0x42 leave 0x0A; without the tab the result would be 03.
    QTest::newRow("tab counts") << QByteArray("A\tB") << QByteArray("0A");
}

void TestPositionFrame::checksum()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, checksum);
    QCOMPARE(QByteArray::fromStdString(FrameChecksum(Bytes(body))), checksum);
}

void TestPositionFrame::hexDigits_data()
{
    QTest::addColumn<uint>("n");
    QTest::addColumn<QByteArray>("digits");

    // HexDigits adds no padding, so the two-digit width of a checksum has to come from
    // FrameChecksum.
    QTest::newRow("0") << 0u << QByteArray("0");
    QTest::newRow("9") << 9u << QByteArray("9");
    QTest::newRow("10") << 10u << QByteArray("A");
    QTest::newRow("15") << 15u << QByteArray("F");
    QTest::newRow("16 keeps its inner zero") << 16u << QByteArray("10");
    QTest::newRow("256") << 256u << QByteArray("100");
    QTest::newRow("mixed digits") << 0xDEADBEEFu << QByteArray("DEADBEEF");
    QTest::newRow("largest, eight digits") << 0xFFFFFFFFu << QByteArray("FFFFFFFF");
}

void TestPositionFrame::hexDigits()
{
    QFETCH(uint, n);
    QFETCH(QByteArray, digits);
    QCOMPARE(QByteArray::fromStdString(HexDigits(n)), digits);
}

void TestPositionFrame::trimBlanks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("only blanks") << QByteArray("    ") << QByteArray();
    QTest::newRow("inner blanks stay") << QByteArray("  a  b ") << QByteArray("a  b");
    QTest::newRow("nothing to trim") << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("tabs are no blanks") << QByteArray("\ta\t") << QByteArray("\ta\t");
    // Trimming stops at the first byte that is not a blank, so the blanks between the tabs and the
    // letter stay.
    QTest::newRow("blanks outside tabs go") << QByteArray(" \t a \t ") << QByteArray("\t a \t");
    QTest::newRow("no-break space byte stays")
        << QByteArray("\xa0x\xa0") << QByteArray("\xa0x\xa0");
}

void TestPositionFrame::trimBlanks()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    std::string bytes = Bytes(text);
    TrimBlanks(bytes);
    QCOMPARE(QByteArray::fromStdString(bytes), trimmed);
}

void TestPositionFrame::replaceChar_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("from");
    QTest::addColumn<char>("to");
    QTest::addColumn<QByteArray>("replaced");

    // Neighbouring blanks are replaced one for one and not merged, so the text keeps its eight
    // bytes.
    QTest::newRow("every occurrence")
        << QByteArray(" a b  c ") << ' ' << '_' << QByteArray("_a_b__c_");
    QTest::newRow("none present") << QByteArray("abc") << ' ' << '_' << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << ' ' << '_' << QByteArray();
    QTest::newRow("high byte") << QByteArray("caf\xe9") << '\xe9' << 'e' << QByteArray("cafe");
}

void TestPositionFrame::replaceChar()
{
    QFETCH(QByteArray, text);
    QFETCH(char, from);
    QFETCH(char, to);
    QFETCH(QByteArray, replaced);
    std::string bytes = Bytes(text);
    ReplaceChar(bytes, from, to);
    QCOMPARE(QByteArray::fromStdString(bytes), replaced);
}

QTEST_APPLESS_MAIN(TestPositionFrame)
#include "tst_position_frame.moc"
