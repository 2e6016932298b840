// What Velmo writes of a request: the escaped line on standard output and the
// facts about the bytes that arrived.

#include "platform/text/escape_command.h"
#include "velmo/received_request.h"

#include <QTest>

#include <string>

using namespace std::string_literals;

// Both tests call plain functions on byte strings, with no Velmo process or bus: one checks how a
// command is escaped for output, the other how raw execute data is split into a command and a
// description of its bytes.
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
        // The input is three bytes: backslash, n, line feed. Doubling the backslash gives five
        // characters, \\n\n; without it both parts would read \n and could not be told apart.
        QTest::newRow("backslash n stays apart from a line feed")
            << QByteArray("\\n\n") << QByteArray("\\\\n\\n");
        QTest::newRow("tab and other controls kept")
            << QByteArray("a\tb\x01") << QByteArray("a\tb\x01");
        // These bytes are not valid UTF-8, so any conversion on the way would change them.
        QTest::newRow("Windows-1252 bytes kept")
            << QByteArray("\x80 caf\xe9 \xff") << QByteArray("\x80 caf\xe9 \xff");
    }
    void escapesCommand()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(EscapeCommand(command.toStdString())), line);
    }

    void readsExecuteData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("bytes");
        // The length is given because QByteArray would otherwise stop at the first NUL. It is 5
        // characters and the written NUL; the one that the compiler appends is not counted.
        QTest::newRow("frame ended by a NUL")
            << QByteArray("0 1 2\0", 6) << QByteArray("0 1 2") << "6 bytes, ended by a NUL";
        QTest::newRow("no NUL") << QByteArray("0 1 2") << QByteArray("0 1 2") << "5 bytes, no NUL";
        // Positions count from 0, so the NUL after "ab" is at byte 2. The first NUL decides: the
        // one at the end is not mentioned.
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
        // The view gets its size explicitly, so NULs inside the data reach the function.
        const ReceivedRequest request =
            ReadExecuteData(std::string_view(data.constData(), data.size()));
        QCOMPARE(QByteArray::fromStdString(request.command), command);
        // Counts all that arrived, not just the command: for "ab", NUL, "cd", NUL it is 6 though
        // the command has 2 bytes.
        QCOMPARE(request.byteCount, std::size_t(data.size()));
        QCOMPARE(QString::fromStdString(DescribeBytes(request)), bytes);
    }
};

QTEST_APPLESS_MAIN(VelmoOutputTest)
#include "tst_velmo_output.moc"
