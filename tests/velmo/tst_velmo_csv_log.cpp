// Velmo's CSV log: the header, a row per request as RFC 4180 and UTF-8 want it,
// texts escaped as on standard output and never read as a formula, the file appended to
// across runs.

#include "velmo/requests/csv_log.h"
#include "velmo/requests/log_output.h"
#include "velmo/requests/received_request.h"
#include "velmo/requests/request_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a request as though its command had come over DDE, then sets time, conversation and
// verdict by hand, so that the expected rows depend only on these values and on how the command's
// bytes are read.
ReceivedRequest Request(const std::string& command, bool valid, const std::string& reason = {})
{
    // The NUL ends the command as it ends execute data. It must not reach the log: the expected
    // rows go straight from the command to CR LF.
    ReceivedRequest received = ReadExecuteData(command + '\0');
    // One hour east of UTC with 67 ms, so that a row has to convert the time: 10:04:05.067 here is
    // 09:04:05.067Z there.
    received.time = QDateTime(QDate(2026, 12, 22), QTime(10, 4, 5, 67), QTimeZone(3600));
    received.conversation = 3;
    received.check.valid = valid;
    received.check.reason = reason;
    return received;
}

ReceivedRequest Frame()
{
    ReceivedRequest received = Request("0 -34.25000 123.45678 AB_CD A ACARS 5D", true);
    received.check.latitude = -34.25;
    received.check.longitude = 123.45678;
    received.check.label = "AB_CD";
    received.check.category = "A";
    received.check.tag = "ACARS";
    return received;
}

// A refused request that names its fields, as one refused for its position alone does.
ReceivedRequest WithFields(const std::string& command, const std::string& reason,
                           const std::string& label, const std::string& category,
                           const std::string& tag)
{
    ReceivedRequest received = Request(command, false, reason);
    // Out of range for a latitude, yet still expected in the row: a refusal does not empty the
    // fields that were read.
    received.check.latitude = -91;
    received.check.longitude = -0.5;
    received.check.label = label;
    received.check.category = category;
    received.check.tag = tag;
    return received;
}

// A request whose client has a name, which the row then shows in place of "conversation 3".
ReceivedRequest Named(const std::string& client)
{
    ReceivedRequest received = Request("x y", false, "2 fields");
    received.client = client;
    return received;
}

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison
// with the expected bytes.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Spelled out instead of taken from CsvHeader(), so that a change to the columns or the line
// ending fails the tests.
const QByteArray kHeader = "time,client,verdict,reason,lat,lon,label,category,tag,command\r\n";

}  // namespace

class VelmoCsvLogTest : public QObject {
    Q_OBJECT
private slots:
    void rows_data()
    {
        // An index into the array in rows(), from 0 to 9. The two lists have to be kept in the
        // same order.
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("acknowledged frame, time in UTC")
            << 0
            << QByteArray("2026-12-22T09:04:05.067Z,conversation "
                          "3,acknowledged,,-34.25000,123.45678,AB_CD,A,ACARS,"
                          "0 -34.25000 123.45678 AB_CD A ACARS 5D\r\n");
        // The six commas after the reason enclose five empty fields, latitude to tag, as this
        // request was given none of them.
        QTest::newRow("comma and quote quoted")
            << 1
            << QByteArray("2026-12-22T09:04:05.067Z,conversation 3,not processed,\"1 field, "
                          "expected 7\",,,,,,"
                          "\"say \"\"hi\"\", you\"\r\n");
        // The byte E9 becomes C3 A9. The line break is written as the characters \r\n, so the row
        // stays on one line, and a backslash of the command's own is doubled to tell it from an
        // escape.
        QTest::newRow("controls escaped, Windows-1252 in UTF-8")
            << 2
            << QByteArray("2026-12-22T09:04:05.067Z,conversation 3,not processed,2 fields,,,,,,"
                          "caf\xc3\xa9\\r\\n\\\\x\r\n");
        QTest::newRow("client named by the bus")
            << 3
            << QByteArray("2026-12-22T09:04:05.067Z,client_Velmo[4242],not processed,2 "
                          "fields,,,,,,x y\r\n");
        QTest::newRow("client's comma quoted")
            << 4
            << QByteArray(
                   "2026-12-22T09:04:05.067Z,\"a,b[7]\",not processed,2 fields,,,,,,x y\r\n");
        // A text that already starts with a quote mark gets another, 'q becoming ''q, so that an
        // added mark can be told from one received. The minus of -91.00000 stays bare because the
        // coordinates are numbers, not received text.
        QTest::newRow("formula starts get one quote mark, numbers none")
            << 5
            << QByteArray("2026-12-22T09:04:05.067Z,conversation 3,not processed,'+x,-91.00000,"
                          "-0.50000,'-AB,'@,''q,\"'=HYPERLINK(\"\"http://x\"\")\"\r\n");
        // The mark goes on first and the CSV quotes around it: =a,b becomes '=a,b and then
        // "'=a,b". The command -1 is text, so it is marked although it looks like a number.
        QTest::newRow("quote mark before the quotes of a comma")
            << 6
            << QByteArray("2026-12-22T09:04:05.067Z,conversation 3,not processed,\"'=a,b\",,,,,,"
                          "'-1\r\n");
        QTest::newRow("escape sequence, bell and C1 control as hex")
            << 7
            << QByteArray("2026-12-22T09:04:05.067Z,conversation 3,not processed,"
                          "\"code \"\"\\x1B[31m\\x07\"\"\",,,,,,\\x1B[31m\\x07\\x9D\\x09\r\n");
        // Escaping comes before the look for a formula: the tab turns into \x09, the text then
        // starts with a backslash, and no quote mark is added.
        QTest::newRow("tab and carriage return first: escaped, so no formula")
            << 8
            << QByteArray("2026-12-22T09:04:05.067Z,conversation 3,not processed,\\r,,,,,,"
                          "\\x09=1\r\n");
        QTest::newRow("client's formula start")
            << 9
            << QByteArray("2026-12-22T09:04:05.067Z,'-bash[7],not processed,2 fields,,,,,,x y\r\n");
    }
    void rows()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, row);
        const ReceivedRequest requests[] = {
            Frame(),
            Request("say \"hi\", you", false, "1 field, expected 7"),
            Request("caf\xe9\r\n\\x", false, "2 fields"),
            Named("client_Velmo[4242]"),
            Named("a,b[7]"),
            WithFields("=HYPERLINK(\"http://x\")", "+x", "-AB", "@", "'q"),
            Request("-1", false, "=a,b"),
            Request("\x1b[31m\x07\x9d\t", false, "code \"\x1b[31m\x07\""),
            Request("\t=1", false, "\r"),
            Named("-bash[7]")};
        QCOMPARE(QByteArray::fromStdString(CsvRow(requests[which])), row);
    }

    // A batch of requests, rows in their order, appended across runs under one header.
    void appendsAcrossRunsWithOneHeader()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("velmo.csv");
        std::string problem;
        const std::vector<ReceivedRequest> batches[] = {
            {Frame()}, {Named("client_Velmo[4242]"), Frame(), Named("a,b[7]")}};
        QByteArray rows;
        // Each pass is one run: the log is destroyed at its end, so the second pass opens a file
        // that already has the header and one row, and must add three rows without another header.
        for (const std::vector<ReceivedRequest>& batch : batches) {
            std::unique_ptr<LogOutput> log =
                LogOutput::open(path.toStdString(), CsvHeader(), problem);
            QVERIFY2(log, problem.c_str());
            std::vector<std::string> written;
            for (const ReceivedRequest& request : batch)
                written.push_back(CsvRow(request));
            QCOMPARE(log->write(written).rows, std::size_t(0));
            for (const std::string& row : written)
                rows += QByteArray::fromStdString(row);
        }
        QCOMPARE(ReadAll(path), kHeader + rows);
    }

    // A reader that does not read: the rows wait up to the bound, those past it are lost and
    // said; the pipe holds whole rows, and what still waits at the end is counted.
    void boundsTheBacklogOfAStalledPipe()
    {
        QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.filePath("log.fifo"));
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
        // The reader opens first and without blocking: on a FIFO this succeeds with no writer yet,
        // whereas a writer would block or fail without a reader.
        const int reader = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        std::string problem;
        constexpr std::size_t kBound = 10000;
        std::unique_ptr<LogOutput> log =
            LogOutput::open(path.toStdString(), "header\r\n", problem, kBound);
        QVERIFY2(log, problem.c_str());
        // 100 bytes with the line ending, so the bound of 10,000 bytes is 100 rows.
        const std::string row = std::string(98, 'x') + "\r\n";
        constexpr std::size_t kRows = 2000;  // 200 KB, where the pipe holds 64 KiB
        const LogOutput::Loss loss = log->write(std::vector<std::string>(kRows, row));
        QVERIFY(loss.rows > 0);
        // 10,000 bytes are 9.77 KiB, and the message rounds down.
        QCOMPARE(loss.problem, std::string("the log's reader lags by more than 9 KiB"));
        // Called before anything is read, so the pipe is still full and some rows must be left
        // over, at most the 100 that the bound allows.
        const std::size_t unwritten = log->finish();
        QVERIFY(unwritten > 0 && unwritten <= kBound / row.size());
        log.reset();
        QByteArray data;
        char buffer[65536];
        // Ends at 0 when the pipe is empty and its writer gone, or at -1 if a writer were still
        // there, since the descriptor does not block.
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
            data.append(buffer, got);
        close(reader);
        QVERIFY(data.startsWith("header\r\n"));
        // Skips the 8 bytes of "header\r\n".
        const QByteArray rows = data.mid(8);
        // The division drops a remainder, so a row cut short fails here: 250 bytes would be
        // compared with two rows, 200 bytes.
        QCOMPARE(rows,
                 QByteArray::fromStdString(row).repeated(rows.size() / qsizetype(row.size())));
        // Each of the 2,000 rows is counted once: read from the pipe, left waiting at the end, or
        // lost when written.
        QCOMPARE(std::size_t(rows.size()) / row.size() + unwritten + loss.rows, kRows);
    }

    void saysWhyALogCannotBeOpened()
    {
        QTemporaryDir folder;
        std::string problem;
        QVERIFY(!LogOutput::open(folder.path().toStdString(), CsvHeader(), problem));  // a folder
        QCOMPARE(QByteArray::fromStdString(problem),
                 "cannot open the log " + folder.path().toUtf8() + ": Is a directory");
    }

    void savesTheTableAsTheLogWouldHold()
    {
        RequestLog table;
        table.append(Frame());
        table.append(Request("junk", false, "1 field, expected 7"));
        QTemporaryDir folder;
        const QString path = folder.filePath("saved.csv");
        QString problem;
        QVERIFY(SaveCsv(table, path, problem));
        // The saved file has the log's own header and rows, in the order in which the requests
        // were appended.
        QCOMPARE(ReadAll(path),
                 kHeader + QByteArray::fromStdString(CsvRow(table.at(0)) + CsvRow(table.at(1))));
        // The folder "missing" does not exist, so the file cannot be created; the save has to fail
        // and give a reason.
        QVERIFY(!SaveCsv(table, folder.filePath("missing/saved.csv"), problem));
        QVERIFY(!problem.isEmpty());
    }
};

QTEST_GUILESS_MAIN(VelmoCsvLogTest)
#include "tst_velmo_csv_log.moc"
