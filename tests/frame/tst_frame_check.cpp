/*
 * Tests the reader of position commands: a well-formed command must come back valid with its
 * fields split out, and a malformed one must come back with the exact text of one expected reason.
 * The rows of each _data slot feed the slot of the same name without the suffix, one call per row.
 * The last pair of slots runs the frame builder into the checker, to show that numbers with no
 * five-decimal text are written but then refused.
 */
#include <QtTest>

#include <cmath>

#include "frame/frame_check.h"
#include "frame/position_frame.h"

// Qt Test pairs the slots by name, so a test slot renamed without its _data slot gets no rows and
// its QFETCH lines fail. The class is declared in a .cpp, which is why its moc output is included
// at the end.
class TestFrameCheck : public QObject {
    Q_OBJECT

private slots:
    void validFrame_data();
    void validFrame();
    void refusedCommand_data();
    void refusedCommand();
    void builtFrameOutsideTheNumberForm_data();
    void builtFrameOutsideTheNumberForm();
};

void TestFrameCheck::validFrame_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("tag");

    QTest::newRow("demonstration frame")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D") << -34.25 << 123.45678
        << QByteArray("AB_CD") << QByteArray("A") << QByteArray("ACARS");
    // A label of 20 and a tag of 10 sit exactly on the limits; 21 and 11 are refused in
    // refusedCommand_data().
    QTest::newRow("widest fields")
        << QByteArray("0 -90.00000 -180.00000 ABCDEFGHIJKLMNOPQRST _ ABCDEFGHIJ 60") << -90.0
        << -180.0 << QByteArray("ABCDEFGHIJKLMNOPQRST") << QByteArray("_")
        << QByteArray("ABCDEFGHIJ");
    // The body bytes cancel out under exclusive or, and the result still has to be written with
    // both digits.
    QTest::newRow("checksum 00") << QByteArray("0 0.00000 0.00000 AD A T 00") << 0.0 << 0.0
                                 << QByteArray("AD") << QByteArray("A") << QByteArray("T");
    // Only the blank separates fields, so a tab stays inside the label, and a byte above 0x7F
    // passes through unchanged and counts in the checksum.
    QTest::newRow("tab and high byte")
        << QByteArray("0 48.85661 2.35222 Tour\tEiffel L Paris\xe9 CA") << 48.85661 << 2.35222
        << QByteArray("Tour\tEiffel") << QByteArray("L") << QByteArray("Paris\xe9");
    // The check is on the form of the number, not on the range of a latitude or longitude, so
    // 1500.12346 passes.
    QTest::newRow("coordinates beyond the globe")
        << QByteArray("0 1500.12346 -4000.50000 X _ _ 62") << 1500.12346 << -4000.5
        << QByteArray("X") << QByteArray("_") << QByteArray("_");
}

void TestFrameCheck::validFrame()
{
    QFETCH(QByteArray, command);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, tag);

    const FrameCheck check = CheckPositionFrame(command.toStdString());
    QVERIFY2(check.valid, check.reason.c_str());
    QCOMPARE(check.reason, std::string());
    // QCOMPARE on doubles allows a small relative difference, so these lines catch a wrong parse
    // but not a last-bit one.
    QCOMPARE(check.latitude, latitude);
    QCOMPARE(check.longitude, longitude);
    QCOMPARE(QByteArray::fromStdString(check.label), label);
    QCOMPARE(QByteArray::fromStdString(check.category), category);
    QCOMPARE(QByteArray::fromStdString(check.tag), tag);
}

void TestFrameCheck::refusedCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray() << "empty command";
    QTest::newRow("leading blank")
        << QByteArray(" 0 -34.25000 123.45678 AB_CD A ACARS 5D") << "blank at the start";
    QTest::newRow("trailing blank")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D ") << "blank at the end";
    QTest::newRow("two blanks") << QByteArray("0 -34.25000 123.45678  AB_CD A ACARS 5D")
                                << "two blanks in a row";
    QTest::newRow("one word") << QByteArray("hello") << "1 field, expected 7";
    QTest::newRow("six fields") << QByteArray("0 -34.25000 123.45678 AB_CD A 5D")
                                << "6 fields, expected 7";
    QTest::newRow("eight fields") << QByteArray("0 -34.25000 123.45678 AB CD A ACARS 5D")
                                  << "8 fields, expected 7";
    QTest::newRow("tab is no separator")
        << QByteArray("0 -34.25000 123.45678 AB_CD\tA ACARS 5D") << "6 fields, expected 7";
    // The checksum here fits the changed body: 1 for 0 flips one bit, and 5D becomes 5C. The code
    // is then the only thing wrong.
    QTest::newRow("code") << QByteArray("1 -34.25000 123.45678 AB_CD A ACARS 5C")
                          << "code \"1\", expected \"0\"";
    // This row keeps 5D although a comma for the point makes the body sum to 5F, so it also fixes
    // the order: a bad number is named before a bad checksum.
    QTest::newRow("decimal comma") << QByteArray("0 -34,25000 123.45678 AB_CD A ACARS 5D")
                                   << "latitude \"-34,25000\" is not a number with five decimals";
    QTest::newRow("four decimals") << QByteArray("0 -34.2500 123.45678 AB_CD A ACARS 5D")
                                   << "latitude \"-34.2500\" is not a number with five decimals";
    QTest::newRow("six decimals") << QByteArray("0 -34.250000 123.45678 AB_CD A ACARS 5D")
                                  << "latitude \"-34.250000\" is not a number with five decimals";
    QTest::newRow("no integer digit") << QByteArray("0 -.25000 123.45678 AB_CD A ACARS 5D")
                                      << "latitude \"-.25000\" is not a number with five decimals";
    QTest::newRow("plus sign") << QByteArray("0 +34.25000 123.45678 AB_CD A ACARS 5D")
                               << "latitude \"+34.25000\" is not a number with five decimals";
    QTest::newRow("NAN") << QByteArray("0 NAN 123.45678 AB_CD A ACARS 5D")
                         << "latitude \"NAN\" is not a number with five decimals";
    QTest::newRow("exponent") << QByteArray("0 1.00000E36 123.45678 AB_CD A ACARS 5D")
                              << "latitude \"1.00000E36\" is not a number with five decimals";
    // The digits have the right form, but a 1 with 400 zeros exceeds the largest double, about
    // 1.8E308, so it gets a different reason.
    QTest::newRow("beyond any double")
        << QByteArray("0 1" + QByteArray(400, '0') + ".00000 0.00000 X _ _ 00")
        << "latitude \"1" + QString(400, '0') + ".00000\" is out of range";
    QTest::newRow("longitude with a letter")
        << QByteArray("0 -34.25000 123.4567x AB_CD A ACARS 5D")
        << "longitude \"123.4567x\" is not a number with five decimals";
    QTest::newRow("label of 21") << QByteArray("0 0.00000 0.00000 ABCDEFGHIJKLMNOPQRSTU A T 00")
                                 << "label of 21 characters, at most 20";
    // The checksums fit the changed bodies again: a for A flips 0x20, giving 7D, and the extra B
    // (0x42) in the next row gives 1F.
    QTest::newRow("lower-case category") << QByteArray("0 -34.25000 123.45678 AB_CD a ACARS 7D")
                                         << "category \"a\" is not one of A B E G T M S C H L _";
    QTest::newRow("two-letter category") << QByteArray("0 -34.25000 123.45678 AB_CD AB ACARS 1F")
                                         << "category \"AB\" is not one of A B E G T M S C H L _";
    QTest::newRow("tag of 11") << QByteArray("0 0.00000 0.00000 X A ABCDEFGHIJK 00")
                               << "tag of 11 characters, at most 10";
    QTest::newRow("lower-case checksum")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5d")
        << "checksum \"5d\" is not two upper-case hexadecimal digits";
    // The body sums to 0A, so a lone A has the right value and is refused for its missing zero
    // only.
    QTest::newRow("one-digit checksum")
        << QByteArray("0 0.00000 0.00000 AN A T A")
        << "checksum \"A\" is not two upper-case hexadecimal digits";
    QTest::newRow("three-digit checksum")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 05D")
        << "checksum \"05D\" is not two upper-case hexadecimal digits";
    QTest::newRow("wrong checksum")
        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5C") << "checksum 5C, expected 5D";
    // The sum is taken over the bytes received: E for D flips the lowest bit, so 5C is expected
    // and the 5D in the command no longer fits.
    QTest::newRow("changed byte") << QByteArray("0 -34.25000 123.45678 AB_CE A ACARS 5D")
                                  << "checksum 5D, expected 5C";
}

void TestFrameCheck::refusedCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, reason);

    const FrameCheck check = CheckPositionFrame(command.toStdString());
    QVERIFY(!check.valid);
    QCOMPARE(QString::fromStdString(check.reason), reason);
}

void TestFrameCheck::builtFrameOutsideTheNumberForm_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<QString>("reason");

    QTest::newRow("NaN") << std::nan("") << "latitude \"NAN\" is not a number with five decimals";
    QTest::newRow("negative infinity")
        << -HUGE_VAL << "latitude \"-INF\" is not a number with five decimals";
    QTest::newRow("2^120") << 0x1p120
                           << "latitude \"1.32923E36\" is not a number with five decimals";
}

// What the builder writes for values without a fixed-point text reaches a checking server as a
// refusal, not as a position.
void TestFrameCheck::builtFrameOutsideTheNumberForm()
{
    QFETCH(double, latitude);
    QFETCH(QString, reason);

    // The longitude, names and checksum come out well formed, so the latitude is the only field
    // that can be refused.
    const auto frame = BuildPositionFrame(latitude, 0, "X", "A", "T");
    QVERIFY(frame.has_value());
    const FrameCheck check = CheckPositionFrame(*frame);
    QVERIFY(!check.valid);
    QCOMPARE(QString::fromStdString(check.reason), reason);
}

QTEST_APPLESS_MAIN(TestFrameCheck)
#include "tst_frame_check.moc"
