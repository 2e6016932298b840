// What Velmo writes of a request: the escaped line on standard output and the
// facts about the bytes that arrived.

#include "platform/text/escape_command.h"
#include "velmo/requests/received_request.h"

#include <QTest>

#include <string>

using namespace std::string_literals;

// Checks the text Velmo produces from received bytes by running table rows through three functions
// and comparing the results exactly. Each test slot is paired with a _data slot, which Qt Test
// calls first and whose rows it then feeds to the slot one at a time. EscapeCommand treats its
// input as single bytes, EscapeUtf8 as UTF-8, so the same byte can be escaped by one and kept by
// the other. ReadExecuteData splits raw data into a command and facts about its bytes, which
// DescribeBytes puts into words. The rows share no state, so their order does not matter.
class VelmoOutputTest : public QObject {
    Q_OBJECT
private slots:
    void escapesCommand_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("frame unchanged") << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D")
                                         << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a\\nb");
        QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray("a\\rb");
        QTest::newRow("CR LF at the end") << QByteArray("frame\r\n") << QByteArray("frame\\r\\n");
        QTest::newRow("backslash doubled") << QByteArray("C:\\x") << QByteArray("C:\\\\x");
        // Doubling the backslash keeps the output unambiguous: a typed backslash and n become two
        // backslashes and n, while the real line feed after them becomes one backslash and n.
        QTest::newRow("backslash n stays apart from a line feed")
            << QByteArray("\\n\n") << QByteArray("\\\\n\\n");
        // The length 7 is given because the constructor would otherwise stop at the NUL and drop
        // the last two bytes.
        QTest::newRow("tab, NUL and other C0 controls as hex")
            << QByteArray("a\tb\x01\0c\x1f", 7) << QByteArray("a\\x09b\\x01\\x00c\\x1F");
        QTest::newRow("escape sequence and bell") << QByteArray("\x1b[31m\x07\x1b]0;title\x07")
                                                  << QByteArray("\\x1B[31m\\x07\\x1B]0;title\\x07");
        QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("a\\x7F");
        QTest::newRow("the five C1 controls of Windows-1252")
            << QByteArray("\x81\x8d\x8f\x90\x9d") << QByteArray("\\x81\\x8D\\x8F\\x90\\x9D");
        // Bytes 80 and 9B lie in the same range as the five above, but Windows-1252 assigns them
        // characters, so they pass unchanged.
        QTest::newRow("Windows-1252 characters kept") << QByteArray("\x80 caf\xe9 \x9b \xa0 \xff")
                                                      << QByteArray("\x80 caf\xe9 \x9b \xa0 \xff");
    }
    void escapesCommand()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(EscapeCommand(command.toStdString())), line);
    }

    // A process's name, in UTF-8: its C1 controls are two bytes, its other characters kept.
    void escapesUtf8_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("C0, DEL, backslash")
            << QByteArray("a\nb\x1b[2J\x7f\\") << QByteArray("a\\nb\\x1B[2J\\x7F\\\\");
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the 2 of "2J" would be read as part of \x9b.
        QTest::newRow("C1 controls, both bytes") << QByteArray("\xc2\x9b"
                                                               "2J \xc2\x80")
                                                 << QByteArray("\\xC2\\x9B2J \\xC2\\x80");
        // C5 8D and E2 82 AC hold bytes from 80 to 9F only as continuation bytes, so a check byte
        // by byte would wrongly escape them.
        QTest::newRow("other characters kept, their bytes 80-9F too")
            << QByteArray("\xc2\xa0 \xc5\x8d \xe2\x82\xac")
            << QByteArray("\xc2\xa0 \xc5\x8d \xe2\x82\xac");
    }
    void escapesUtf8()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(EscapeUtf8(text.toStdString())), line);
    }

    void readsExecuteData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("frame ended by a NUL")
            << QByteArray("0 1 2\0", 6) << QByteArray("0 1 2") << "6 bytes, ended by a NUL";
        QTest::newRow("no NUL") << QByteArray("0 1 2") << QByteArray("0 1 2") << "5 bytes, no NUL";
        // The command stops at the first NUL, at offset 2 counted from zero, yet all 6 bytes are
        // counted.
        QTest::newRow("NUL in the middle cuts the command")
            << QByteArray("ab\0cd\0", 6) << QByteArray("ab") << "6 bytes, NUL at byte 2";
        QTest::newRow("NUL alone")
            << QByteArray("\0", 1) << QByteArray() << "1 byte, ended by a NUL";
        QTest::newRow("nothing") << QByteArray() << QByteArray() << "0 bytes, no NUL";
    }
    void readsExecuteData()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, command);
        QFETCH(QString, bytes);
        // The view needs the explicit size to reach past a NUL, and it borrows from data, which
        // outlives the call.
        const ReceivedRequest request =
            ReadExecuteData(std::string_view(data.constData(), data.size()));
        QCOMPARE(QByteArray::fromStdString(request.command), command);
        QCOMPARE(request.byteCount, std::size_t(data.size()));
        QCOMPARE(QString::fromStdString(DescribeBytes(request)), bytes);
    }
};

QTEST_APPLESS_MAIN(VelmoOutputTest)
#include "tst_velmo_output.moc"
