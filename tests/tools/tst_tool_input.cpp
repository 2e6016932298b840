// What the tools make of their input: the command line, the texts, the CSV rows.

#include "tools/common/command_line.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/csv_rows.h"

#include <QTest>

#include <array>

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr std::array kSpecs = {OptionSpec{"json"}, OptionSpec{"timeout", true}};
constexpr std::string_view kHeader = "time,lat,lon,label,category,tag";

}  // namespace

class ToolInputTest : public QObject {
    Q_OBJECT
private slots:
    void parsesCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("words");    // joined by "|"; "error" when refused
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("json");
        QTest::newRow("options after the command") << QStringList{"execute", "S", "--timeout", "2", "--json"}
                                                   << "execute|S" << "2" << true;
        QTest::newRow("options before, joined by =") << QStringList{"--timeout=0.5", "execute"} << "execute"
                                                      << "0.5" << false;
        QTest::newRow("- stays a word") << QStringList{"execute", "-"} << "execute|-" << "" << false;
        QTest::newRow("-- ends the options") << QStringList{"--", "--json"} << "--json" << "" << false;
        QTest::newRow("unknown option") << QStringList{"--jsn"} << "error" << "" << false;
        QTest::newRow("missing value") << QStringList{"execute", "--timeout"} << "error" << "" << false;
        QTest::newRow("value given to a flag") << QStringList{"--json=1"} << "error" << "" << false;
    }
    void parsesCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, words);
        QFETCH(QString, timeout);
        QFETCH(bool, json);
        std::vector<std::string> given;
        for (const QString& argument : arguments)
            given.push_back(argument.toStdString());
        std::string error;
        const std::optional<CommandLine> line = ParseCommandLine(given, kSpecs, error);
        if (words == "error") {
            QVERIFY(!line);
            QVERIFY(!error.empty());
            return;
        }
        QVERIFY(line);
        QStringList got;
        for (const std::string& word : line->words)
            got << QString::fromStdString(word);
        QCOMPARE(got.join('|'), words);
        QCOMPARE(QString::fromStdString(line->value("timeout", "")), timeout);
        QCOMPARE(line->has("json"), json);
    }

    void convertsText_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("wire");  // empty with refused
        QTest::addColumn<bool>("refused");
        QTest::newRow("ASCII") << QByteArray("AB CD") << QByteArray("AB CD") << false;
        QTest::newRow("e acute and euro") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QByteArray("caf\xe9 \x80") << false;
        QTest::newRow("snowman has no byte") << QByteArray("\xe2\x98\x83") << QByteArray() << true;
        QTest::newRow("outside the BMP") << QByteArray("\xf0\x9f\x9a\xa2") << QByteArray() << true;
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QByteArray() << true;
    }
    void convertsText()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, wire);
        QFETCH(bool, refused);
        std::string error;
        const std::optional<std::string> bytes = Utf8ToWire(utf8.toStdString(), error);
        QCOMPARE(!bytes, refused);
        QCOMPARE(error.empty(), !refused);
        if (bytes)
            QCOMPARE(QByteArray::fromStdString(*bytes), wire);
    }

    void readsHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("usable");
        QTest::newRow("every column, in another order, other case") << QByteArray(" TAG,Lat,lon,label,x,category")
                                                                    << true;
        QTest::newRow("without tag") << QByteArray("lat,lon,label,category") << false;
        QTest::newRow("lat twice") << QByteArray("lat,lon,label,category,tag,lat") << false;
        QTest::newRow("unclosed quote") << QByteArray("\"lat,lon,label,category,tag") << false;
    }
    void readsHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, usable);
        std::string error;
        QCOMPARE(ReadCsvHeader(header.toStdString(), error).has_value(), usable);
        QCOMPARE(error.empty(), usable);
    }

    void readsRows_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("frame");  // Send: the frame; Refused: a word of the reason
        QTest::newRow("frame of the client")
            << QByteArray(kHeader.data()) << QByteArray("0,-34.25,123.45678,AB CD,A,ACARS") << int(CsvRow::Kind::Send)
            << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D");
        QTest::newRow("quoted label with a comma and a quote")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,\"a,\"\"b\",_,T")
            << int(CsvRow::Kind::Send) << QByteArray("0 1.00000 2.00000 a,\"b _ T 15");
        QTest::newRow("Windows-1252 label") << QByteArray("lat,lon,label,category,tag")
                                            << QByteArray("1,2,caf\xc3\xa9,_,T") << int(CsvRow::Kind::Send)
                                            << QByteArray("0 1.00000 2.00000 caf\xe9 _ T 95");
        QTest::newRow("label of 21 bytes") << QByteArray("lat,lon,label,category,tag")
                                           << QByteArray("1,2,123456789012345678901,A,T")
                                           << int(CsvRow::Kind::Refused) << QByteArray("frame builder");
        QTest::newRow("lat not a number") << QByteArray("lat,lon,label,category,tag") << QByteArray("x,2,L,A,T")
                                          << int(CsvRow::Kind::Refused) << QByteArray("lat");
        QTest::newRow("too few fields") << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,L")
                                        << int(CsvRow::Kind::Refused) << QByteArray("fields");
        QTest::newRow("bad time") << QByteArray(kHeader.data()) << QByteArray("noon,1,2,L,A,T")
                                  << int(CsvRow::Kind::Refused) << QByteArray("time");
        QTest::newRow("label without a Windows-1252 byte")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,\xe2\x98\x83,A,T")
            << int(CsvRow::Kind::Refused) << QByteArray("Windows-1252");
        QTest::newRow("verdict not processed is skipped")
            << QByteArray("lat,lon,label,category,tag,verdict") << QByteArray("1,2,L,A,T,not processed: x")
            << int(CsvRow::Kind::Skip) << QByteArray();
        QTest::newRow("verdict acknowledged is sent")
            << QByteArray("lat,lon,label,category,tag,verdict") << QByteArray("1,2,L,A,T,acknowledged")
            << int(CsvRow::Kind::Send) << QByteArray("0 1.00000 2.00000 L A T 4A");
    }
    void readsRows()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, row);
        QFETCH(int, kind);
        QFETCH(QByteArray, frame);
        std::string error;
        const std::optional<CsvColumns> columns = ReadCsvHeader(header.toStdString(), error);
        QVERIFY(columns);
        const CsvRow read = ReadCsvRow(*columns, row.toStdString());
        QCOMPARE(int(read.kind), kind);
        if (read.kind == CsvRow::Kind::Send)
            QCOMPARE(QByteArray::fromStdString(read.frame), frame);
        else if (read.kind == CsvRow::Kind::Refused)
            QVERIFY2(read.reason.find(frame.toStdString()) != std::string::npos, read.reason.c_str());
    }

    void readsTimes()
    {
        std::string error;
        const std::optional<CsvColumns> columns = ReadCsvHeader(kHeader, error);
        QVERIFY(columns);
        QCOMPARE(ReadCsvRow(*columns, "12.5,1,2,L,A,T").time, std::optional<double>(12.5));
        QCOMPARE(ReadCsvRow(*columns, "1970-01-01T00:01:00.500Z,1,2,L,A,T").time, std::optional<double>(60.5));
    }
};

QTEST_APPLESS_MAIN(ToolInputTest)
#include "tst_tool_input.moc"
