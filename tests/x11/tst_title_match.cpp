// How window titles compare with a searched name in Windows-1252: the case of ASCII and
// Latin-1 letters, and of the Windows-1252 letters beyond Latin-1, does not count.

#include <QTest>

#include <string>

#include "platform/x11/title_match.h"

// Both sides are folded to a common form, each from its own encoding, and the forms are compared;
// no display is needed.
class TestTitleMatch : public QObject {
    Q_OBJECT
private slots:
    void foldsTheCaseOfLetters_data();
    void foldsTheCaseOfLetters();
    void latin1ReadsAsItsCodePoints();
};

void TestTitleMatch::foldsTheCaseOfLetters_data()
{
    QTest::addColumn<QByteArray>("searched");  // Windows-1252
    QTest::addColumn<QByteArray>("title");     // UTF-8
    QTest::addColumn<bool>("same");

    // This row and the next swap the sides, so folding is checked on the searched name as well as
    // on the title.
    QTest::newRow("every ASCII capital") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                                         << QByteArray("abcdefghijklmnopqrstuvwxyz") << true;
    QTest::newRow("every ASCII small letter") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                              << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << true;
    // These are 0x40 and 0x5B, just outside A to Z. Adding the 0x20 between the cases gives 0x60
    // and 0x7B, the two characters of the title, so a range one too wide would make them equal.
    QTest::newRow("@ and [ beside the capitals are no letters")
        << QByteArray("@[") << QByteArray("`{") << false;
    QTest::newRow("every Latin-1 capital")
        << QByteArray("\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
                      "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD8\xD9\xDA\xDB\xDC\xDD\xDE")
        << QByteArray("àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ") << true;
    // The same trap inside the Latin-1 capitals: 0xD7 plus 0x20 is 0xF7, the division sign. The
    // row of capitals above leaves 0xD7 out.
    QTest::newRow("the multiplication sign is no letter")
        << QByteArray("\xD7") << QByteArray("÷") << false;
    // The last pair crosses the ranges: the capital is 0x9F, but its small letter is 0xFF, within
    // Latin-1. No fixed distance between the cases serves here.
    QTest::newRow("Windows-1252 capitals beyond Latin-1")
        << QByteArray("\x8A\x8C\x8E\x9F") << QByteArray("šœžÿ") << true;
    QTest::newRow("Windows-1252 small letters beyond Latin-1")
        << QByteArray("\x9A\x9C\x9E\xFF") << QByteArray("ŠŒŽŸ") << true;
    QTest::newRow("a different letter") << QByteArray("Velmo") << QByteArray("Velma") << false;
}

void TestTitleMatch::foldsTheCaseOfLetters()
{
    QFETCH(QByteArray, searched);
    QFETCH(QByteArray, title);
    QFETCH(bool, same);

    QCOMPARE(FoldedFromWindows1252(searched.toStdString()) == FoldedFromUtf8(title.toStdString()),
             same);
}

// WM_NAME of type STRING: each byte is the Latin-1 character of its value.
void TestTitleMatch::latin1ReadsAsItsCodePoints()
{
    // The bytes 0x80 to 0x9F matter most: in Latin-1 they are control characters, where
    // Windows-1252 has letters such as 0x8A.
    for (int byte = 1; byte < 256; ++byte) {
        // Byte 0xE9, for instance, becomes U+00E9 and then the UTF-8 bytes C3 A9.
        const QByteArray utf8 = QString(QChar(char16_t(byte))).toUtf8();
        QVERIFY2(FoldedFromLatin1(std::string(1, char(byte))) == FoldedFromUtf8(utf8.toStdString()),
                 qPrintable(QString("byte 0x%1").arg(byte, 2, 16, QChar('0'))));
    }
}

QTEST_APPLESS_MAIN(TestTitleMatch)
#include "tst_title_match.moc"
