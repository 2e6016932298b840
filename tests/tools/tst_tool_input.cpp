// What the tools make of their input: the command line, the lines read, the texts, the CSV rows,
// gpsd's reports.

#include "frame/position_frame.h"
#include "tools/common/bus_choice.h"
#include "tools/common/command_line.h"
#include "tools/common/line_reader.h"
#include "tools/common/tool_loop.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/csv_rows.h"
#include "tools/velmo-feed/gpsd_reports.h"
#include "tools/velmo-feed/iso_time.h"
#include "tools/velmo-feed/latest_per_label.h"
#include "tools/velmo-feed/own_fix_merge.h"
#include "tools/velmo-feed/row_pacing.h"
#include "tools/velmo-feed/target_lines.h"

#include <fcntl.h>
#include <gps.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <set>
#include <thread>

Q_DECLARE_METATYPE(std::string)

namespace {

// One option of each kind: a plain flag, one that must have a value, and one whose value may be
// left out. The expected words and errors of parsesCommandLine hang on these two booleans, so a
// change here changes which of its rows are refused.
constexpr std::array kSpecs = {OptionSpec{"json"}, OptionSpec{"timeout", true},
                               OptionSpec{"gpsd", true, true}};

// An AIS report as gpsd writes it unscaled (positions in 1/10000 minute), or scaled (degrees).
QByteArray Ais(int type, int mmsi, const char* rest, bool scaled = false)
{
    // The members in rest are pasted in last, because a chained arg() looks for its next marker in
    // everything put in so far. Unscaled positions count 600000 to the degree (60 minutes of 10000
    // parts): "lon":5970000 is 5970000 / 600000 = 9.95 degrees.
    return QStringLiteral(R"({"class":"AIS","device":"/dev/pts/1","type":%1,"repeat":0,)"
                          R"("mmsi":%2,"scaled":%3,%4})")
        .arg(type)
        .arg(mmsi)
        .arg(QLatin1String(scaled ? "true" : "false"))
        .arg(QLatin1String(rest))
        .toLatin1();
}

// Builds a gpsd fix report. Mode 1 means no fix, 2 a 2D and 3 a 3D one. The argument position is
// any run of JSON members, so rows add track and speed to it or leave a coordinate out. The time
// is the same in every report, and writesGpsdReportsAsRecords compares the own fix's time with it:
// the two must change together.
QByteArray Tpv(int mode, const char* position)
{
    return QStringLiteral(R"({"class":"TPV","device":"/dev/pts/1","mode":%1,)"
                          R"("time":"2026-12-22T12:00:00.000Z",%2})")
        .arg(mode)
        .arg(QLatin1String(position))
        .toLatin1();
}
// "TIME LAT LON COG SOG" of an own fix's report, "-" for a part that it lacks.
OwnFixReport OwnReport(const QString& text)
{
    const QStringList parts = text.split(' ');
    OwnFixReport report;
    if (parts[0] != "-")
        report.time = parts[0].toStdString();
    report.fix.latitude = parts[1].toDouble();
    report.fix.longitude = parts[2].toDouble();
    if (parts[3] != "-")
        report.fix.course = parts[3].toDouble();
    if (parts[4] != "-")
        report.fix.speed = parts[4].toDouble();
    return report;
}

// "LAT LON COG SOG" of a fix that goes, as OwnReport reads it.
QString Described(const TargetFix& fix)
{
    // QString::number writes at most six significant digits and no trailing zeros, so the rows
    // must spell their numbers likewise: 5 and not 5.0, 60.09 and not 60.090.
    const auto part = [](const std::optional<double>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return QStringLiteral("%1 %2 %3 %4")
        .arg(fix.latitude)
        .arg(fix.longitude)
        .arg(part(fix.course), part(fix.speed));
}
// Used with rows that carry a time and give a frame. readsRows hands data() to QByteArray, which
// reads up to a NUL; that works because the view spans a whole string literal and would not for a
// part of one.
constexpr std::string_view kHeader = "time,lat,lon,label,category,tag";

// The lines that a LineReader with a bound of four bytes takes from fd, a too long one as
// "<too long>", until the input ends or, with untilLines, that many came ("<unfinished>" when
// neither came within 30 s), on the tools' own loop.
QStringList ReadLines(int fd, qsizetype untilLines = -1)
{
    QStringList lines;
    // The bound of four bytes is what the rows of readsLines are measured against. The callback
    // does nothing, since the wait below looks at the reader's state itself after each turn of the
    // loop.
    LineReader reader(fd, 4, [] {});
    // The condition does the work as well as the asking: each call serves the loop, empties the
    // reader and then tells whether to stop. qWaitFor repeats it until it is true or 30 s have
    // gone, so a reader that stalls fails the test and does not hang it.
    const bool done = QTest::qWaitFor(
        [&] {
            ServeToolLoopOnce(std::chrono::milliseconds(10));
            // Every line that is ready is taken before the end is looked at; otherwise lines that
            // came together with the end of the input would be lost.
            while (reader.hasLine()) {
                const LineReader::Line line = reader.take();
                lines << (line.tooLong ? "<too long>" : QString::fromStdString(line.text));
            }
            // The count is compared for equality after a full drain, so a caller must pass exactly
            // the number of lines that its input yields. The default of -1 matches no size, which
            // leaves the end of the input as the only stop.
            return reader.atEnd() || lines.size() == untilLines;
        },
        30'000);
    // A timeout and a read error go into the list as lines of their own, after the real ones. The
    // caller thus checks all of it in one comparison, and a failure shows how far the reading got.
    if (!done)
        lines << "<unfinished>";
    if (!reader.error().empty())
        lines << "error: " + QString::fromStdString(reader.error());
    return lines;
}

// Demands that a single write takes all the bytes, which a blocking pipe does, waiting for room as
// needed. A failing QCOMPARE marks the test as failed but returns only from this helper, so the
// caller runs on.
void WriteAll(int fd, const QByteArray& bytes)
{
    QCOMPARE(write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
}

}  // namespace

// Qt Test runs each private slot as a test. Where a slot has a twin ending in _data, the twin
// fills a table first and the slot runs once a row, fetching columns by name: a column renamed or
// given another type must be changed in both. The class has no data members, so each slot builds
// its own objects and nothing passes from one row to the next.
class ToolInputTest : public QObject {
    Q_OBJECT
private slots:
    void parsesCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("words");  // joined by "|"; "error" when refused
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("gpsd");  // "absent" when not given
        QTest::newRow("options after the command")
            << QStringList{"execute", "S", "--timeout", "2", "--json"} << "execute|S"
            << "2" << true << "absent";
        // The value "0.5" comes from the same argument, so "execute" after it is a word. In the
        // row before, "2" is a separate argument and must not turn up among the words.
        QTest::newRow("options before, joined by =")
            << QStringList{"--timeout=0.5", "execute"} << "execute"
            << "0.5" << false << "absent";
        QTest::newRow("- stays a word") << QStringList{"execute", "-"} << "execute|-"
                                        << "" << false << "absent";
        // Past "--" even a known option is a word: "--json" lands in the words and the json flag
        // stays false. The "--" itself is not among them.
        QTest::newRow("-- ends the options") << QStringList{"--", "--json"} << "--json"
                                             << "" << false << "absent";
        QTest::newRow("unknown option") << QStringList{"--jsn"} << "error"
                                        << "" << false << "absent";
        QTest::newRow("missing value") << QStringList{"execute", "--timeout"} << "error"
                                       << "" << false << "absent";
        QTest::newRow("value given to a flag") << QStringList{"--json=1"} << "error"
                                               << "" << false << "absent";
        // An optional value is taken from the next argument if that is no option: "host:1" is
        // taken here, while "--timeout" in the next row is not, which leaves gpsd empty and lets
        // the timeout still get its 3.
        QTest::newRow("optional value given") << QStringList{"--gpsd", "host:1", "--json"} << ""
                                              << "" << true << "host:1";
        QTest::newRow("optional value left out before an option")
            << QStringList{"--gpsd", "--timeout", "3"} << ""
            << "3" << false << "";
        QTest::newRow("optional value left out at the end") << QStringList{"--json", "--gpsd"} << ""
                                                            << "" << true << "";
        QTest::newRow("optional value after =") << QStringList{"--gpsd=[::1]:2"} << ""
                                                << "" << false << "[::1]:2";
    }
    void parsesCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, words);
        QFETCH(QString, timeout);
        QFETCH(bool, json);
        QFETCH(QString, gpsd);
        std::vector<std::string> given;
        for (const QString& argument : arguments)
            given.push_back(argument.toStdString());
        std::string error;
        const std::optional<CommandLine> line = ParseCommandLine(given, kSpecs, error);
        // The word "error" stands for a refusal, so no row can expect it as its real result. A
        // refusal must also bring a text, or the user would be told nothing.
        if (words == "error") {
            QVERIFY(!line);
            QVERIFY(!error.empty());
            return;
        }
        QVERIFY(line);
        QStringList got;
        for (const std::string& word : line->words)
            got << QString::fromStdString(word);
        // An empty list joins to an empty string, so "" in the words column means that no word was
        // left over.
        QCOMPARE(got.join('|'), words);
        // The fallback is "" here, so the timeout column can't tell an option not given from an
        // empty value. For gpsd below the fallback is "absent", because there "given without a
        // value" and "not given" are different answers and both have rows.
        QCOMPARE(QString::fromStdString(line->value("timeout", "")), timeout);
        QCOMPARE(line->has("json"), json);
        QCOMPARE(QString::fromStdString(line->value("gpsd", "absent")), gpsd);
    }

    void escapesAddressValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("escaped");
        // These are the bytes that the D-Bus address syntax lets stand unescaped, the backslash
        // and the star among them; escaping more than needed would fail this row.
        QTest::newRow("optionally escaped bytes stay")
            << QByteArray("aZ09-_/.\\*") << QByteArray("aZ09-_/.\\*");
        // Each of these would end a key, a value or a whole address if it stood bare. The escape
        // is a percent sign and two lower-case hex digits: "=" is byte 0x3D and gives %3d.
        QTest::newRow("separators of an address")
            << QByteArray("a=b,c:d;e") << QByteArray("a%3db%2cc%3ad%3be");
        QTest::newRow("percent, blank, quote, dollar, at")
            << QByteArray("% \"$@") << QByteArray("%25%20%22%24%40");
        // The escaping goes byte by byte and not letter by letter: the two UTF-8 bytes of one é
        // give two escapes.
        QTest::newRow("bytes above 0x7F") << QByteArray("\xc3\xa9") << QByteArray("%c3%a9");
    }
    void escapesAddressValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, escaped);
        QCOMPARE(QByteArray::fromStdString(EscapeAddressValue(value.toStdString())), escaped);
    }

    void addressOfAHost()
    {
        // The host's "@" and "," come out as %40 and %2c; a bare comma would start a new key of
        // the address. "--" before the host keeps ssh from reading a host that begins with "-" as
        // an option, and -T asks for no terminal, which could alter the bytes of the bus. The
        // quoted variable is for the remote shell to expand, so it must reach that side with its
        // dollar and quotes, here %24 and %22.
        QCOMPARE(HostBusAddress("dev@remote,1"),
                 std::string("unixexec:path=ssh,argv1=-xT,argv2=--,argv3=dev%40remote%2c1,argv4="
                             "systemd-stdio-bridge,"
                             "argv5=--user,argv6=--bus-path%3d%22%24DBUS_SESSION_BUS_ADDRESS%22"));
    }

    void parsesGpsdAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");  // host|port; empty when refused
        QTest::newRow("nothing: the default") << ""
                                              << "localhost|2947";
        QTest::newRow("host alone") << "gps.example"
                                    << "gps.example|2947";
        QTest::newRow("host and port") << "127.0.0.1:40000"
                                       << "127.0.0.1|40000";
        QTest::newRow("IPv6 in brackets with a port") << "[::1]:2948"
                                                      << "::1|2948";
        QTest::newRow("IPv6 in brackets") << "[fe80::1]"
                                          << "fe80::1|2947";
        // With several colons and no brackets the whole text is the host: the "1" after the last
        // colon is not a port, and the default 2947 applies. An IPv6 host with a port needs the
        // brackets.
        QTest::newRow("IPv6 bare") << "::1"
                                   << "::1|2947";
        QTest::newRow("port not a number") << "host:gps"
                                           << "";
        QTest::newRow("port 0") << "host:0"
                                << "";
        // 65535 is the highest TCP port, so 65536 is the first number refused above, as 0 is
        // below.
        QTest::newRow("port too high") << "host:65536"
                                       << "";
        QTest::newRow("no host") << ":2947"
                                 << "";
        QTest::newRow("text after the bracket") << "[::1]x"
                                                << "";
    }
    void parsesGpsdAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const std::optional<GpsdAddress> parsed = ParseGpsdAddress(text.toStdString());
        // A refusal becomes a null QString, which compares equal to the empty address of the
        // refused rows. The port is kept as text, and so can be joined to the host as it is.
        QCOMPARE(parsed ? QString::fromStdString(parsed->host + "|" + parsed->port) : QString(),
                 address);
    }

    // A sequence of gpsd's JSON reports, each unpacked by libgps as the feed reads it, and what
    // each gives: "LAT LON LABEL CATEGORY TAG" of a frame, "" for nothing, "problem" for a report
    // refused with a reason.
    void translatesGpsdReports_data()
    {
        // Both lists must be of the same length, as the test reads gives[index] for each report.
        // The reports of one row go through one GpsdReports in order, so what an early one tells
        // (a name) may show in the result of a later one.
        QTest::addColumn<QList<QByteArray>>("reports");
        QTest::addColumn<QStringList>("gives");
        // Mode 1 gives nothing though the report holds coordinates, and a 3D fix with neither
        // coordinate gives nothing either. A fix with just one of them is refused with a reason,
        // as a later row shows.
        QTest::newRow("fixes: 2D and 3D sent, none without a fix")
            << QList<QByteArray>{Tpv(1, R"("lat":10.0,"lon":20.0)"),
                                 Tpv(2, R"("lat":52.5,"lon":13.4)"),
                                 Tpv(3, R"("lat":-52.51,"lon":-13.41,"altHAE":34.0)"),
                                 Tpv(3, R"("altHAE":34.0)")}
            << QStringList{"", "52.5 13.4 Own H GPS", "-52.51 -13.41 Own H GPS", ""};
        // The first position is 32130000 / 600000 = 53.55 and 5970000 / 600000 = 9.95. Type 5
        // sends nothing itself, but its name replaces the MMSI in the next report of the same
        // vessel. 211000009 has told no name and stays a number.
        QTest::newRow("a vessel under its MMSI, then its name from type 5")
            << QList<QByteArray>{Ais(1, 211000001, R"("lon":5970000,"lat":32130000)"),
                                 Ais(5, 211000001,
                                     R"("callsign":"CALL1","shipname":"NORDIC STAR")"),
                                 Ais(3, 211000001, R"("lon":5976000,"lat":32136000)"),
                                 Ais(2, 211000009, R"("lon":-600000,"lat":-600000)")}
            << QStringList{"53.55 9.95 211000001 S AIS", "", "53.56 9.96 NORDIC_STAR S AIS",
                           "-1 -1 211000009 S AIS"};
        // Blanks separate the fields of a frame, so one inside a name must become "_". Each is
        // replaced by itself: the two in "SEA  WIND" give two underscores, and the blank at the
        // start of the other name is dropped.
        QTest::newRow("type 24 names: outer blanks dropped, inner ones _")
            << QList<QByteArray>{Ais(24, 7, R"("shipname":" A LONG NAME OF SHIP")"),
                                 Ais(18, 7, R"("lon":90726000,"lat":-20316000)"),
                                 Ais(24, 8, R"("shipname":"SEA  WIND")"),
                                 Ais(19, 8, R"("lon":0,"lat":0)")}
            << QStringList{"", "-33.86 151.21 A_LONG_NAME_OF_SHIP S AIS", "",
                           "0 0 SEA__WIND S AIS"};
        // A name of blanks only is empty once trimmed. Taken as a name it would leave the frame
        // without a label, so the MMSI stays.
        QTest::newRow("an empty name keeps the MMSI")
            << QList<QByteArray>{Ais(5, 9, R"("shipname":"")"), Ais(24, 9, R"("shipname":"   ")"),
                                 Ais(1, 9, R"("lon":600000,"lat":600000)")}
            << QStringList{"", "", "1 1 9 S AIS"};
        // 108600000 / 600000 is 181 and 54600000 / 600000 is 91, the values by which AIS says "not
        // available". One of the two is enough to skip the report, and it is no error: the vessel
        // just doesn't know where it is.
        QTest::newRow("reports without a position skipped")
            << QList<QByteArray>{Ais(1, 5, R"("lon":108600000,"lat":600000)"),
                                 Ais(18, 5, R"("lon":600000,"lat":54600000)"),
                                 Ais(19, 5, R"("lon":108600000,"lat":54600000)")}
            << QStringList{"", "", ""};
        // 60000000 / 600000 is latitude 100, which is neither on the earth nor the 91 for "not
        // available", so it is told as a problem and not passed over in silence.
        QTest::newRow("a position off the earth is malformed")
            << QList<QByteArray>{Ais(1, 6, R"("lon":600000,"lat":60000000)"),
                                 Tpv(3, R"("lat":95.0,"lon":13.4)")}
            << QStringList{"problem", "problem"};
        // Unscaled values must be written as JSON integers. 1.5e7 would be a plausible 25 degrees
        // and 1.086e8 is the 181 of "not available", yet both are refused for their form: the way
        // the number is written counts, not only its value.
        QTest::newRow("unscaled positions that are not integers are malformed")
            << QList<QByteArray>{Ais(1, 5, R"("lon":null,"lat":null)"),
                                 Ais(1, 5, R"("lon":NaN,"lat":NaN)"),
                                 Ais(1, 5, R"("lon":"east","lat":"north")"),
                                 Ais(1, 5, R"("lon":1.5e7,"lat":1.5e7)"),
                                 Ais(1, 5, R"("lon":9.95,"lat":53.55)"),
                                 Ais(1, 5, R"("lat":600000)"),
                                 Ais(18, 5, R"("lon":1.086e8,"lat":5.46e7)")}
            << QStringList{"problem", "problem", "problem", "problem",
                           "problem", "problem", "problem"};
        // In degrees the "not available" values are 181 and 91 themselves. They excuse only a
        // well-formed pair: with "lon" null the report is a problem even though its latitude is
        // 91. Numbers in quotes and a latitude of 90.5 are problems as well.
        QTest::newRow("scaled positions in degrees")
            << QList<QByteArray>{Ais(1, 5, R"("lon":9.95,"lat":53.55)", true),
                                 Ais(3, 5, R"("lon":181.0,"lat":91.0)", true),
                                 Ais(18, 5, R"("lon":181,"lat":10)", true),
                                 Ais(19, 5, R"("lon":null,"lat":91)", true),
                                 Ais(1, 5, R"("lon":"9.95","lat":"53.55")", true),
                                 Ais(1, 5, R"("lon":9.95,"lat":90.5)", true)}
            << QStringList{"53.55 9.95 5 S AIS", "", "", "problem", "problem", "problem"};
        // 1073741823 is 2^30 - 1, the largest MMSI taken, and 1073741824 the first refused. 2.11e8
        // is within the range but not written as an integer. The check applies to type 5 too,
        // which sends no frame but would store a name under the wrong number.
        QTest::newRow("an MMSI that is not of 30 bits is malformed")
            << QList<QByteArray>{Ais(1, -7, R"("lon":600000,"lat":600000)"),
                                 Ais(1, 1073741824, R"("lon":600000,"lat":600000)"),
                                 R"({"class":"AIS","type":1,"mmsi":2.11e8,"lon":6e5,"lat":6e5})",
                                 Ais(5, -7, R"("shipname":"NAME")"),
                                 Ais(1, 1073741823, R"("lon":600000,"lat":600000)")}
            << QStringList{"problem", "problem", "problem", "problem", "1 1 1073741823 S AIS"};
        // The bounds belong to the range: a longitude of -180 is good, 180.5 is not. Unlike
        // unscaled AIS positions, a fix may be written with an exponent, so 1.5e1 is 15.
        QTest::newRow("fixes off the earth or not numbers are malformed") << QList<QByteArray>{
            Tpv(3, R"("lat":90.5,"lon":13.4)"), Tpv(2, R"("lat":52.5,"lon":180.5)"),
            Tpv(3, R"("lat":NaN,"lon":NaN)"),   Tpv(3, R"("lat":"52.5","lon":"13.4")"),
            Tpv(3, R"("lat":52.5,"lon":null)"), Tpv(3, R"("lat":52.5)"),
            Tpv(3, R"("lat":1.5e1,"lon":-180)")} << QStringList{"problem",          "problem",
                                                                "problem",          "problem",
                                                                "problem",          "problem",
                                                                "15 -180 Own H GPS"};
        // The reports share one gps_data_t, in which the fix of the first may still stand when the
        // SKY report is unpacked. What counts is the report at hand, or the old position would be
        // sent again.
        QTest::newRow("other reports give nothing, and no fix of before")
            << QList<QByteArray>{Tpv(3, R"("lat":1.0,"lon":2.0)"),
                                 Ais(4, 3, R"("lon":600000,"lat":600000)"),
                                 Ais(27, 3, R"("lon":600,"lat":600)"),
                                 R"({"class":"SKY","device":"/dev/pts/1","satellites":[]})"}
            << QStringList{"1 2 Own H GPS", "", "", ""};
    }
    void translatesGpsdReports()
    {
        QFETCH(QList<QByteArray>, reports);
        QFETCH(QStringList, gives);
        // Made once a row, since it must remember the vessels' names from one report to the next.
        GpsdReports translate(GpsdLabels{"Own", "H", "S"});
        gps_data_t data{};
        for (qsizetype index = 0; index < reports.size(); ++index) {
            // A copy, because gps_unpack wants a writable buffer and the table's row is const.
            QByteArray report = reports[index];
            // The set flags tell which fields a report has filled. They are cleared first so that
            // those of the report before are not taken for this one's.
            data.set = 0;
            gps_unpack(report.data(), &data);
            std::string problem;
            const std::optional<GpsdTarget> target =
                translate.take(report.toStdString(), data, problem);
            // Points into target, so it is good only within this turn of the loop.
            const Position* position = target ? &target->frame : nullptr;
            const QString& expected = gives[index];
            // Checked both ways: a "problem" row must give a reason, and every other row must give
            // none, the rows that send nothing included.
            QVERIFY2((expected == "problem") == !problem.empty(), report.constData());
            if (expected.isEmpty() || expected == "problem") {
                QVERIFY2(!position, report.constData());
                continue;
            }
            QVERIFY2(position, report.constData());
            const QStringList fields = expected.split(' ');
            // The expected frame comes from the frame builder itself, so the table lists only the
            // fields and this test leaves the layout to others. The result is dereferenced
            // unchecked below, so each row must hold fields that the builder accepts.
            const std::optional<std::string> frame = BuildPositionFrame(
                fields[0].toDouble(), fields[1].toDouble(), fields[2].toStdString(),
                fields[3].toStdString(), fields[4].toStdString());
            QCOMPARE(QByteArray::fromStdString(position->frame), QByteArray::fromStdString(*frame));
            QCOMPARE(QByteArray::fromStdString(position->label), fields[2].toLatin1());
        }
    }

    void keepsTheLatestPerLabel()
    {
        LatestPerLabel latest(100);
        latest.put({"A", "a1"});
        latest.put({"B", "b1"});
        latest.put({"A", "a2"});  // replaces a1, keeps A's place
        QCOMPARE(latest.waiting(), std::size_t(2));
        std::optional<Position> next = latest.take();
        QVERIFY(next);
        QCOMPARE(next->frame, std::string("a2"));
        latest.put({"A", "a3"});  // waits while a2 is in flight
        QCOMPARE(latest.take()->frame, std::string("b1"));
        // a3 is still waiting here, but its label has a2 in flight: at most one frame of a label
        // is out at a time, so there is nothing to take.
        QVERIFY(!latest.take());
        QCOMPARE(latest.inFlight(), std::size_t(2));
        latest.answered("A");
        QCOMPARE(latest.take()->frame, std::string("a3"));
        // Unanswered frames wait again, unless a newer one of their label waits.
        latest.put({"B", "b2"});
        // At this point a3 and b1 are in flight and b2 waits. a3 goes back to waiting; b1 is given
        // up, as the newer b2 of its label is there. That leaves two waiting and none in flight.
        latest.allUnanswered();
        QCOMPARE(latest.inFlight(), std::size_t(0));
        QCOMPARE(latest.waiting(), std::size_t(2));
        // A set, so that the test does not depend on the order in which frames come back after
        // going unanswered.
        std::set<std::string> frames;
        while (const std::optional<Position> again = latest.take())
            frames.insert(again->frame);
        QCOMPARE(frames, (std::set<std::string>{"a3", "b2"}));
    }

    void writesGpsdReportsAsRecords_data()
    {
        QTest::addColumn<QList<QByteArray>>("reports");
        QTest::addColumn<QByteArray>("record");  // of the last report
        // gpsd gives the speed in metres a second: 5.0 × 3600 / 1852 = 9.72 knots, written as 9.7.
        // The track becomes cog without conversion.
        QTest::newRow("the own fix: its track, its speed in knots")
            << QList<QByteArray>{Tpv(3, R"("lat":52.5,"lon":13.4,"track":87.5,"speed":5.0)")}
            << QByteArray("id=Own;lat=52.500000;lon=13.400000;name=Own;cog=87.5;sog=9.7;own=1");
        // 31710393 / 600000 = 52.850655 and 3425482 / 600000 = 5.709137 at six decimals. Speed 125
        // and course 875 are tenths, so 12.5 and 87.5; the heading is in whole degrees and stays
        // 86.
        QTest::newRow("unscaled: speed and course in tenths")
            << QList<QByteArray>{Ais(1, 244710041,
                                     R"("lon":3425482,"lat":31710393,"speed":125,)"
                                     R"("course":875,"heading":86)")}
            << QByteArray("id=mmsi:244710041;lat=52.850655;lon=5.709137;cog=87.5;sog=12.5;"
                          "heading=86");
        // These are the values by which AIS says "not available". Read as numbers they would give
        // a speed of 102.3 knots and a course of 360, so the fields are left out of the record
        // altogether.
        QTest::newRow("unscaled: 1023, 3600 and 511 are none")
            << QList<QByteArray>{Ais(3, 5,
                                     R"("lon":0,"lat":0,"speed":1023,)"
                                     R"("course":3600,"heading":511)")}
            << QByteArray("id=mmsi:5;lat=0.000000;lon=0.000000");
        QTest::newRow("scaled: knots and degrees, 360 and 511 none")
            << QList<QByteArray>{Ais(18, 5,
                                     R"("lon":4.05,"lat":51.95,"speed":0.5,)"
                                     R"("course":360.0,"heading":511)",
                                     true)}
            << QByteArray("id=mmsi:5;lat=51.950000;lon=4.050000;sog=0.5");
        // In a record the inner blanks of a name stay, unlike in a frame, and only the outer ones
        // go. The semicolon separates a record's fields, so the one in the name is written %3B.
        // Type 70 also gives the category.
        QTest::newRow("type 5: the name as it is, blanks and ; kept, and the ship type")
            << QList<QByteArray>{Ais(5, 7, R"("shipname":" ANNA;MARIA ","shiptype":70)"),
                                 Ais(1, 7, R"("lon":0,"lat":0)")}
            << QByteArray("id=mmsi:7;lat=0.000000;lon=0.000000;name=ANNA%3BMARIA;type=70;"
                          "category=cargo");
        // The two parts of type 24 each bring half of what is known of a vessel. Both must be kept
        // under its MMSI until a position comes, and the second part must not wipe the name that
        // the first one gave.
        QTest::newRow("type 24: the name from part A, the type from part B")
            << QList<QByteArray>{Ais(24, 8, R"("shipname":"SEA WIND")"),
                                 Ais(24, 8, R"("shiptype":36,"callsign":"OH1")"),
                                 Ais(18, 8, R"("lon":0,"lat":0)")}
            << QByteArray("id=mmsi:8;lat=0.000000;lon=0.000000;name=SEA WIND;type=36;"
                          "category=sailing");
        QTest::newRow("ship type 0 is none")
            << QList<QByteArray>{Ais(5, 9, R"("shipname":"X","shiptype":0)"),
                                 Ais(19, 9, R"("lon":0,"lat":0,"shiptype":0)")}
            << QByteArray("id=mmsi:9;lat=0.000000;lon=0.000000;name=X");
    }
    void writesGpsdReportsAsRecords()
    {
        QFETCH(QList<QByteArray>, reports);
        QFETCH(QByteArray, record);
        GpsdReports translate(GpsdLabels{"Own", "H", "S"});
        gps_data_t data{};
        std::optional<GpsdTarget> target;
        for (QByteArray report : reports) {
            data.set = 0;
            gps_unpack(report.data(), &data);
            std::string problem;
            // Each report overwrites the result of the one before, so only the last one's is
            // compared. The earlier ones just have to pass without a problem.
            target = translate.take(report.toStdString(), data, problem);
            QVERIFY2(problem.empty(), problem.c_str());
        }
        QVERIFY(target);
        // The own fix's record goes once merged with the other reports of its time.
        if (target->ownFix)
            QCOMPARE(target->ownFix->time, std::optional<std::string>("2026-12-22T12:00:00.000Z"));
        // An own fix has no line yet and is written out here as the fix alone would be; any other
        // target carries its record ready-made. record may be read only when ownFix is empty.
        const std::string line =
            target->ownFix ? TargetRecordLine(target->ownFix->fix) : target->record->frame;
        QCOMPARE(QByteArray::fromStdString(line), record);
    }

    // The own fix's reports, each "TIME LAT LON COG SOG" ("-" for none) or "hold" for the end of
    // the hold, and what each step gives: the fixes that go, "|" between them, and "waits" when a
    // fix begins to wait for the rest of its reports.
    void mergesTheReportsOfOneOwnFix_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("gives");
        // The first report of a time lacks course and speed, so the fix waits. The second, of the
        // same time, completes it, and one fix goes in place of two.
        QTest::newRow("GGA before RMC: one record a fix, with course and speed")
            << QStringList{"T1 52.5 13.4 - -", "T1 52.5 13.4 87.5 5", "T2 52.6 13.5 - -",
                           "T2 52.6 13.5 88 5.1"}
            << QStringList{"waits", "52.5 13.4 87.5 5", "waits", "52.6 13.5 88 5.1"};
        QTest::newRow("course and speed from two reports of the fix")
            << QStringList{"T1 1 2 90 -", "T1 1 2 - 3"} << QStringList{"waits", "1 2 90 3"};
        // A fix that had course and speed at once is done. The third report has other values (91
        // and 4) but the same time, so it does not send the fix a second time.
        QTest::newRow("a complete report goes at once; later ones of its time add nothing")
            << QStringList{"T1 1 2 90 3", "T1 1 2 - -", "T1 1 2 91 4"}
            << QStringList{"1 2 90 3", "", ""};
        // A new time ends the wait. The step with T2 gives two fixes, first the waiting one
        // without a course and then its own, complete at once. T4 pushes T3 out in the same way,
        // but is incomplete itself and begins to wait.
        QTest::newRow("the next time sends the waiting fix as it is, never with another's course")
            << QStringList{"T1 1 2 - -", "T2 1.1 2.1 90 3", "T3 1.2 2.2 - -", "T4 1.3 2.3 - -"}
            << QStringList{"waits", "1 2 - -|1.1 2.1 90 3", "waits", "1.2 2.2 - -|waits"};
        // The end of the hold sends the fix once; a second "hold" finds nothing waiting. The fix
        // is still remembered, so the late course and speed send it again, this time complete, and
        // the same report once more gives nothing.
        QTest::newRow("after the hold the fix goes as it is, and again once completed")
            << QStringList{"T1 1 2 - -", "hold", "hold", "T1 1 2 90 3", "T1 1 2 90 3"}
            << QStringList{"waits", "1 2 - -", "", "1 2 90 3", ""};
        // Reports of the same position belong to one fix, so 229.6 and 5.9 complete the first. The
        // change to 60.09 23.49 marks the next fix, which waits anew and does not take over the
        // old course.
        QTest::newRow("without a time, its position tells the fix (GLL, VTG, DBT, next GLL)")
            << QStringList{"- 60.1 23.5 - -", "- 60.1 23.5 229.6 5.9", "- 60.1 23.5 229.6 5.9",
                           "- 60.09 23.49 - -", "- 60.09 23.49 229.4 5.8"}
            << QStringList{"waits", "60.1 23.5 229.6 5.9", "", "waits", "60.09 23.49 229.4 5.8"};
        // A vessel at anchor does not move, so the position alone can't tell its fixes apart. A
        // report without motion adds nothing to the fix already sent, but a motion other than the
        // one sent (10 and 0.2 after 0 and 0) is news and goes.
        QTest::newRow("without a time at the same place, a new motion is a fix of its own")
            << QStringList{"- 1 2 0 0", "- 1 2 - -", "- 1 2 10 0.2"}
            << QStringList{"1 2 0 0", "", "1 2 10 0.2"};
        // A report without a time joins the timed one at the same position, 1 2. In the last step
        // the position differs from that of T2 (2.2 and not 2.1), so T2's fix goes as it is and
        // the report without a time is a fix of its own.
        QTest::newRow("a report before gpsd knows the date, then the fix's time")
            << QStringList{"- 1 2 - -", "T1 1 2 90 3", "T2 1 2.1 - -", "- 1 2.2 91 3"}
            << QStringList{"waits", "1 2 90 3", "waits", "1 2.1 - -|1 2.2 91 3"};
    }
    void mergesTheReportsOfOneOwnFix()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, gives);
        OwnFixMerge merge;
        for (qsizetype index = 0; index < steps.size(); ++index) {
            QStringList given;
            // The test has no timer: "hold" plays the moment when the hold runs out, so the steps
            // don't depend on the clock.
            if (steps[index] == "hold") {
                if (const std::optional<TargetFix> fix = merge.holdEnded())
                    given << Described(*fix);
            } else {
                const OwnFixMerge::Step step = merge.put(OwnReport(steps[index]));
                // One step can send two fixes, the one that was waiting and the new one, so the
                // order in ready is part of the check. "waits" comes after them, as in "1.2 2.2 -
                // -|waits".
                for (const TargetFix& fix : step.ready)
                    given << Described(fix);
                if (step.holdBegun)
                    given << "waits";
            }
            QCOMPARE(given.join('|'), gives[index]);
        }
    }

    void mapsShipTypesToCategories_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        // Mostly the edges of the ranges, where an off-by-one would show: 29 and 30, 40 and 49, 60
        // and 69, 89 and 90. Numbers between named types, such as 33 and 53, are "other".
        const std::pair<int, const char*> table[] = {
            {29, "other"},      {30, "fishing"},    {31, "towing"},   {32, "towing"},
            {33, "other"},      {36, "sailing"},    {37, "pleasure"}, {39, "other"},
            {40, "high speed"}, {49, "high speed"}, {50, "pilot"},    {51, "search and rescue"},
            {52, "tug"},        {53, "other"},      {59, "other"},    {60, "passenger"},
            {69, "passenger"},  {70, "cargo"},      {79, "cargo"},    {80, "tanker"},
            {89, "tanker"},     {90, "other"},      {255, "other"}};
        for (const auto& [type, category] : table)
            QTest::addRow("%d", type) << type << QByteArray(category);
    }
    void mapsShipTypesToCategories()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QCOMPARE(QByteArray(ShipTypeCategory(type)), category);
    }

    void sendsNoFixTwice()
    {
        LatestPerLabel latest(100);
        latest.put({"A", "a1"});
        QCOMPARE(latest.take()->frame, std::string("a1"));
        latest.put({"A", "a1"});  // in flight: the same is not sent again
        QCOMPARE(latest.waiting(), std::size_t(0));
        latest.answered("A");
        latest.put({"A", "a1"});  // answered: nor now
        QCOMPARE(latest.waiting(), std::size_t(0));
        latest.put({"A", "a2"});
        // a1 is what the server last acknowledged. Putting it again must also take away the
        // waiting a2, or the server would be sent a position that is already out of date.
        latest.put({"A", "a1"});  // back where it was sent: a2 no longer the latest
        QCOMPARE(latest.waiting(), std::size_t(0));
        // A frame that went unanswered, or a server that came anew, needs it again.
        latest.put({"B", "b1"});
        latest.take();
        latest.unanswered("B");
        QCOMPARE(latest.take()->frame, std::string("b1"));
        latest.allUnanswered();
        latest.take();
        latest.allUnanswered();
        // a1 was acknowledged before, but allUnanswered has dropped what is known of earlier
        // sends, so A goes again. With B's b1, which went back to waiting as well, two wait.
        latest.put({"A", "a1"});
        QCOMPARE(latest.waiting(), std::size_t(2));
    }

    void batchesRecords()
    {
        LatestPerLabel waiting(100);
        // The first letter is the label: the record "aaaa" has the key "a".
        for (const char* record : {"aaaa", "bbbb", "cccc", "dddddddddddd", "eeee"})
            waiting.put({std::string(1, record[0]), record});
        // "aaaa\nbbbb" is 9 bytes, with "\ncccc" 14: at 13 two go together.
        std::optional<TargetBatch> batch = TakeTargetBatch(waiting, 13);
        QVERIFY(batch);
        QCOMPARE(batch->data, std::string("aaaa\nbbbb"));
        QCOMPARE(batch->keys, (std::vector<std::string>{"a", "b"}));
        // A record longer than the bound goes alone, and nothing after it.
        batch = TakeTargetBatch(waiting, 13);
        QCOMPARE(batch->data, std::string("cccc"));
        batch = TakeTargetBatch(waiting, 10);
        QCOMPARE(batch->data, std::string("dddddddddddd"));
        // A target in flight waits for its answer; the rest go.
        waiting.put({"a", "aaa2"});
        batch = TakeTargetBatch(waiting, 13);
        QCOMPARE(batch->data, std::string("eeee"));
        // Only "aaa2" is left. It can't go, because the "aaaa" of the first batch has not been
        // answered: a batch is taken only from targets with nothing in flight.
        QVERIFY(!TakeTargetBatch(waiting, 13));
        waiting.answered("a");
        QCOMPARE(TakeTargetBatch(waiting, 13)->keys, std::vector<std::string>{"a"});
    }

    void readsLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("lines");
        // A carriage return is dropped only as part of a line end. The one after "b" has no line
        // feed behind it, so it stays in the text.
        QTest::newRow("a carriage return before the line feed, a last line without one")
            << QByteArray("a\r\nb\r") << QStringList{"a", "b\r"};
        // "abcd\r" is five bytes before the line feed, one more than the bound, and still a good
        // line, as the carriage return does not count. The last "abcd" is ended by the end of the
        // input.
        QTest::newRow("at the bound, its carriage return not counted")
            << QByteArray("abcd\r\nabcd") << QStringList{"abcd", "abcd"};
        // A line that is too long is reported once, however long it gets: 200,000 bytes give a
        // single entry, and reading goes on after its line feed.
        QTest::newRow("one past the bound is refused, the next lines go on")
            << QByteArray("abcde\nok\n" + QByteArray(200'000, 'x') + "\nlast")
            << QStringList{"<too long>", "ok", "<too long>", "last"};
    }
    void readsLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, lines);
        int ends[2];
        QVERIFY(pipe(ends) == 0);
        // More than a pipe holds: written beside the reading.
        std::thread writer([&] {
            WriteAll(ends[1], input);
            // Closing the writing end is what gives the reader its end of input; while it is open,
            // ReadLines would wait out its 30 s.
            close(ends[1]);
        });
        QCOMPARE(ReadLines(ends[0]), lines);
        // The reading end is closed only once the writer is done, since a write to a pipe that
        // nobody can read raises SIGPIPE, which would end the test program.
        writer.join();
        close(ends[0]);
    }

    void refusesALineThatNeverEnds()
    {
        // Told while it is still being read: it may never end, and is never held whole.
        int ends[2];
        QVERIFY(pipe(ends) == 0);
        // No thread is needed here: the 60,003 bytes fit into a pipe's usual 64 KiB on Linux, so
        // the write returns with nobody reading yet.
        WriteAll(ends[1], "ok\n" + QByteArray(60'000, '\0'));
        // The writing end stays open until after this, so the end of the input can't stop the
        // reading. Only the second entry does, which proves that the long line is told before it
        // ends.
        QCOMPARE(ReadLines(ends[0], 2), (QStringList{"ok", "<too long>"}));
        close(ends[1]);
        close(ends[0]);
    }

    void tellsReadErrors()
    {
        // Linux opens a directory for reading without complaint and refuses only the read itself,
        // an easy way to an error on the very first read.
        const int directory = open("/", O_RDONLY | O_CLOEXEC);
        QCOMPARE(ReadLines(directory), QStringList{"error: Is a directory"});
        close(directory);
        // A terminal whose other side closes fails in the middle of a line (EIO): the whole
        // line before it counts, the cut one does not.
        int terminal = -1;
        int other = -1;
        QVERIFY(openpty(&terminal, &other, nullptr, nullptr, nullptr) == 0);
        // Raw mode lets the bytes through as written; a terminal's usual output handling would put
        // a carriage return before the line feed.
        termios raw{};
        QVERIFY(tcgetattr(other, &raw) == 0);
        cfmakeraw(&raw);
        QVERIFY(tcsetattr(other, TCSANOW, &raw) == 0);
        WriteAll(other, "one\ncu");
        close(other);
        QCOMPARE(ReadLines(terminal), (QStringList{"one", "error: Input/output error"}));
        close(terminal);
    }

    void dropsTheOldestPastItsBound()
    {
        // A, B and C fill the three places. The second B replaces the first and keeps its place,
        // so D pushes out A, and E pushes out B, the oldest by then in spite of its newer frame. A
        // replaced frame is not counted as dropped: the count is two.
        LatestPerLabel latest(3);
        for (const char* label : {"A", "B", "C", "B", "D", "E"})
            latest.put({label, std::string(label) + "1"});
        QCOMPARE(latest.waiting(), std::size_t(3));
        QCOMPARE(latest.dropped(), 2L);
        std::vector<std::string> frames;
        while (const std::optional<Position> next = latest.take())
            frames.push_back(next->frame);
        QCOMPARE(frames, (std::vector<std::string>{"C1", "D1", "E1"}));
    }

    void convertsText_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("wire");  // empty with refused
        QTest::addColumn<bool>("refused");
        QTest::newRow("ASCII") << QByteArray("AB CD") << QByteArray("AB CD") << false;
        // é is one byte, 0xE9, and the euro sign is 0x80 in Windows-1252, not the control that
        // Latin-1 has there.
        QTest::newRow("e acute and euro")
            << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QByteArray("caf\xe9 \x80") << false;
        QTest::newRow("snowman has no byte") << QByteArray("\xe2\x98\x83") << QByteArray() << true;
        QTest::newRow("outside the BMP") << QByteArray("\xf0\x9f\x9a\xa2") << QByteArray() << true;
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QByteArray() << true;
        // The literal is cut in two because a hex escape takes every hex digit that follows: in
        // one piece, "\xbfAB" would be read as a single escape.
        QTest::newRow("a byte-order mark at the start is skipped") << QByteArray("\xef\xbb\xbf"
                                                                                 "AB")
                                                                   << QByteArray("AB") << false;
        QTest::newRow("a byte-order mark inside has no byte") << QByteArray("A\xef\xbb\xbf"
                                                                            "B")
                                                              << QByteArray() << true;
        // Windows-1252 assigns no character to 0x81. It stands for the control U+0081 in both
        // directions, so each byte from the wire can be turned into text and back without loss.
        QTest::newRow("C1 control of an undefined byte")
            << QByteArray("\xc2\x81") << QByteArray("\x81") << false;
        // C1 81 would decode to 0x41, the letter "A", in two bytes where one is enough. Such forms
        // are refused, so that a text has just one spelling.
        QTest::newRow("overlong form is not UTF-8")
            << QByteArray("\xc1\x81") << QByteArray() << true;
        QTest::newRow("cut sequence is not UTF-8") << QByteArray("caf\xc3") << QByteArray() << true;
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
        if (bytes) {
            QCOMPARE(QByteArray::fromStdString(*bytes), wire);
            // The way back must give the same text, but for a byte-order mark at the start: it was
            // dropped on the way out, so its three bytes are left out of the comparison.
            QCOMPARE(QByteArray::fromStdString(WireToUtf8(*bytes)),
                     utf8.startsWith("\xef\xbb\xbf") ? utf8.mid(3) : utf8);
        }
    }

    // A peer's text on one line: its controls as \xHH of the wire byte, in Windows-1252 bytes
    // and in a D-Bus string alike.
    void escapesPeerText_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("line ends and backslash")
            << QByteArray("a\nb\r\\") << QByteArray("a\\nb\\r\\\\");
        QTest::newRow("escape sequence and DEL")
            << QByteArray("\x1b[31m\x7f") << QByteArray("\\x1B[31m\\x7F");
        // 0x9D has no character in Windows-1252 and counts as a control. Being in the range 0x80
        // to 0x9F is not enough, though: 0x80 in the next row is the euro sign and stays a letter.
        QTest::newRow("C1 byte") << QByteArray("\x9d!") << QByteArray("\\x9D!");
        QTest::newRow("letters stay")
            << QByteArray("caf\xe9 \x80") << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
    }
    void escapesPeerText()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, escaped);
        QCOMPARE(QByteArray::fromStdString(EscapedWire(wire.toStdString())), escaped);
        // The same text taken through UTF-8 must give the same escapes. U+009D is the two bytes C2
        // 9D there, yet it has to come out as the one wire byte \x9D.
        QCOMPARE(QByteArray::fromStdString(EscapedUtf8(WireToUtf8(wire.toStdString()))), escaped);
    }

    void readsHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("usable");
        // Column names are matched without regard to case or outer blanks, in any order, and a
        // column that is not known ("x") does no harm.
        QTest::newRow("every column, in another order, other case")
            << QByteArray(" TAG,Lat,lon,label,x,category") << true;
        QTest::newRow("without tag") << QByteArray("lat,lon,label,category") << false;
        QTest::newRow("lat twice") << QByteArray("lat,lon,label,category,tag,lat") << false;
        QTest::newRow("unclosed quote") << QByteArray("\"lat,lon,label,category,tag") << false;
        QTest::newRow("after a UTF-8 byte-order mark")
            << QByteArray("\xef\xbb\xbflat,lon,label,category,tag") << true;
        // lat and lon are always needed; beside them either an id or the three columns of a frame
        // will do. That is why "label,category" without a tag is refused above, while this header
        // with no label at all is good.
        QTest::newRow("records alone") << QByteArray("lat,lon,id,name") << true;
        QTest::newRow("neither an id nor a label") << QByteArray("lat,lon,name") << false;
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
            << QByteArray(kHeader.data()) << QByteArray("0,-34.25,123.45678,AB CD,A,ACARS")
            << int(CsvRow::Kind::Send) << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D");
        // By the rules of CSV the quotes around the field go, a doubled quote inside is one quote,
        // and the comma is text: the label is a,"b with no blank in it.
        QTest::newRow("quoted label with a comma and a quote")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,\"a,\"\"b\",_,T")
            << int(CsvRow::Kind::Send) << QByteArray("0 1.00000 2.00000 a,\"b _ T 15");
        QTest::newRow("Windows-1252 label")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,caf\xc3\xa9,_,T")
            << int(CsvRow::Kind::Send) << QByteArray("0 1.00000 2.00000 caf\xe9 _ T 95");
        // The reason names the frame builder: the row is well-formed CSV, and it is the builder
        // that turns its label down.
        QTest::newRow("label of 21 bytes")
            << QByteArray("lat,lon,label,category,tag")
            << QByteArray("1,2,123456789012345678901,A,T") << int(CsvRow::Kind::Refused)
            << QByteArray("frame builder");
        QTest::newRow("lat not a number")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("x,2,L,A,T")
            << int(CsvRow::Kind::Refused) << QByteArray("lat");
        QTest::newRow("too few fields")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,L")
            << int(CsvRow::Kind::Refused) << QByteArray("fields");
        QTest::newRow("bad time") << QByteArray(kHeader.data()) << QByteArray("noon,1,2,L,A,T")
                                  << int(CsvRow::Kind::Refused) << QByteArray("time");
        QTest::newRow("label without a Windows-1252 byte")
            << QByteArray("lat,lon,label,category,tag") << QByteArray("1,2,\xe2\x98\x83,A,T")
            << int(CsvRow::Kind::Refused) << QByteArray("Windows-1252");
        // A recorded file may hold a verdict for each row. One that was not processed is skipped
        // in a replay and is not an error; only the start of the verdict counts here, as a reason
        // follows it.
        QTest::newRow("verdict not processed is skipped")
            << QByteArray("lat,lon,label,category,tag,verdict")
            << QByteArray("1,2,L,A,T,not processed: x") << int(CsvRow::Kind::Skip) << QByteArray();
        QTest::newRow("verdict acknowledged is sent")
            << QByteArray("lat,lon,label,category,tag,verdict")
            << QByteArray("1,2,L,A,T,acknowledged") << int(CsvRow::Kind::Send)
            << QByteArray("0 1.00000 2.00000 L A T 4A");
        const QByteArray records = "id,lat,lon,name,cog,sog,heading,type,own,category,label";
        // The id decides: the row also has a label, L, which a record does not use. Latitude and
        // longitude go as written (51.95, not 51.950000) with the outer blank taken off, the empty
        // heading is left out, and ";" and "%" are escaped as %3B and %25. The fields follow the
        // record's own order, so category comes before cog though its column is later.
        QTest::newRow("a row with an id is a record: its values escaped, empty ones left out")
            << records << QByteArray("mmsi:7, 51.95,4.05,ANNA;MARIA 100%,87.5,12.5,,70,1,cargo,L")
            << int(CsvRow::Kind::Send)
            << QByteArray("id=mmsi:7;lat=51.95;lon=4.05;name=ANNA%3BMARIA 100%25;category=cargo;"
                          "cog=87.5;sog=12.5;type=70;own=1");
        QTest::newRow("a record's name without a Windows-1252 byte")
            << records << QByteArray("a,1,2,â,,,,,,,") << int(CsvRow::Kind::Refused)
            << QByteArray("the name");
        QTest::newRow("a row without an id is a frame")
            << QByteArray("id,lat,lon,label,category,tag") << QByteArray(",1,2,L,A,T")
            << int(CsvRow::Kind::Send) << QByteArray("0 1.00000 2.00000 L A T 4A");
        // An id of blanks counts as none. The row then has to be a frame, but this header has no
        // column for a label, so the row and not the header is refused.
        QTest::newRow("a row without an id, and no label column")
            << QByteArray("id,lat,lon") << QByteArray(" ,1,2") << int(CsvRow::Kind::Refused)
            << QByteArray("no id");
        const QByteArray log = "time,client,verdict,reason,lat,lon,label,category,tag,command";
        // In a log the record is taken from the command column, not put together from the others:
        // its id and name stand nowhere else. The log's escaping is undone on the way, so the
        // doubled backslash is one again.
        QTest::newRow("a Velmo log's record row: the record as logged")
            << log
            << QByteArray(R"(2024-05-01T10:00:00Z,ddectl,acknowledged,,1,2,,,,)"
                          R"("id=mmsi:7;lat=1;lon=2;name=A,B\\C")")
            << int(CsvRow::Kind::Send) << QByteArray(R"(id=mmsi:7;lat=1;lon=2;name=A,B\C)");
        QTest::newRow("a Velmo log's refused record row is skipped")
            << log
            << QByteArray("2024-05-01T10:00:00Z,ddectl,not processed,latitude 95,95,2,,,,"
                          "id=a;lat=95;lon=2")
            << int(CsvRow::Kind::Skip) << QByteArray();
        // What marks a record is a command that begins with "id=", not one that merely contains
        // it. The frame is also built anew from the columns: the logged command ends in 00, the
        // frame sent in 36.
        QTest::newRow("a Velmo log's frame row whose label holds id= is a frame")
            << log
            << QByteArray("2024-05-01T10:00:00Z,ddectl,acknowledged,,1,2,id=,A,T,"
                          "0 1.00000 2.00000 id= A T 00")
            << int(CsvRow::Kind::Send) << QByteArray("0 1.00000 2.00000 id= A T 36");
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
        // The reason goes into the message, so that a row refused by surprise says why.
        QVERIFY2(int(read.kind) == kind, read.reason.c_str());
        if (read.kind == CsvRow::Kind::Send) {
            QCOMPARE(QByteArray::fromStdString(read.frame), frame);
            // The record flag must agree with the data, which for a record starts with "id=" and
            // for a frame with "0 ".
            QCOMPARE(read.record, frame.startsWith("id="));
        } else if (read.kind == CsvRow::Kind::Refused)
            QVERIFY2(read.reason.find(frame.toStdString()) != std::string::npos,
                     read.reason.c_str());
    }

    // A label and a tag as a Velmo log holds them, and the bytes that a replay sends; the
    // same texts in a file of another header are read as they are.
    void replaysVelmoLogTexts_data()
    {
        QTest::addColumn<QByteArray>("label");  // as in the file, UTF-8
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("sentLabel");  // Windows-1252; empty when refused
        QTest::addColumn<QByteArray>("sentTag");
        QTest::addColumn<bool>("velmoLog");
        QTest::newRow("backslash, carriage return, line feed")
            << QByteArray(R"(a\\b\r\n)") << QByteArray("T") << QByteArray("a\\b\r\n")
            << QByteArray("T") << true;
        // A hex escape gives one wire byte and not a character of UTF-8, so \x81, which has no
        // Windows-1252 character, comes back as the byte that was logged.
        QTest::newRow("control bytes and an unused Windows-1252 byte by their code")
            << QByteArray(R"(\x1b[31m\x07\x81)") << QByteArray("T")
            << QByteArray("\x1b[31m\x07\x81") << QByteArray("T") << true;
        // A log puts a quote before a text that a spreadsheet would run as a formula. The quote is
        // not part of the label and must go before the frame is built, or the replay would send
        // another label than the one logged.
        QTest::newRow("the mark against formulas taken off")
            << QByteArray("'=HYPERLINK(1)") << QByteArray("'-T") << QByteArray("=HYPERLINK(1)")
            << QByteArray("-T") << true;
        // A quote is itself among the characters that get the mark, so of two quotes just one
        // goes. In the tag the mark stands before an escaped tab: what counts is the character
        // meant, not the backslash seen.
        QTest::newRow("the mark before a quote, a tab, a carriage return")
            << QByteArray(R"(''a)") << QByteArray(R"('\x09b)") << QByteArray("'a")
            << QByteArray("\tb") << true;
        QTest::newRow("the mark before a plus, an at and an escaped carriage return")
            << QByteArray("'+1") << QByteArray(R"('@\r)") << QByteArray("+1") << QByteArray("@\r")
            << true;
        // The mark is taken off only where a log would have set it. Before an "a" the quote
        // belongs to the label.
        QTest::newRow("a quote before anything else stays")
            << QByteArray("'a") << QByteArray("T") << QByteArray("'a") << QByteArray("T") << true;
        // Velmo writes a tab as \x09, so \t can't come from its log. The row is refused, since any
        // reading of it would be a guess.
        QTest::newRow("an escape that Velmo does not write")
            << QByteArray(R"(a\tb)") << QByteArray("T") << QByteArray() << QByteArray() << true;
        QTest::newRow("an escape cut short")
            << QByteArray(R"(a\x4)") << QByteArray("T") << QByteArray() << QByteArray() << true;
        QTest::newRow("another file: as it is")
            << QByteArray(R"('=a\\b\n)") << QByteArray("'T") << QByteArray(R"('=a\\b\n)")
            << QByteArray("'T") << false;
    }
    void replaysVelmoLogTexts()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, sentLabel);
        QFETCH(QByteArray, sentTag);
        QFETCH(bool, velmoLog);
        // The two headers differ only in their last column. That alone decides whether the escapes
        // and the mark are undone, so a file of someone else's keeps its backslashes and quotes.
        const std::string header =
            velmoLog ? "time,client,verdict,reason,lat,lon,label,category,tag,command"
                     : "time,client,verdict,reason,lat,lon,label,category,tag,note";
        std::string error;
        const std::optional<CsvColumns> columns = ReadCsvHeader(header, error);
        QVERIFY(columns);
        // Label and tag stand in quotes, so they may hold commas but not a bare double quote,
        // which would end the field early.
        const std::string row = "2024-05-01T10:00:00.000Z,ddectl,acknowledged,,1.00000,2.00000,\""
                                + label.toStdString() + "\",A,\"" + tag.toStdString() + "\",x";
        const CsvRow read = ReadCsvRow(*columns, row);
        // An empty sentLabel stands for a refusal, whose reason must speak of the escape; a row
        // can't expect an empty label to be sent.
        if (sentLabel.isEmpty()) {
            QCOMPARE(int(read.kind), int(CsvRow::Kind::Refused));
            QVERIFY2(read.reason.find("escape") != std::string::npos, read.reason.c_str());
            return;
        }
        QCOMPARE(int(read.kind), int(CsvRow::Kind::Send));
        const std::optional<std::string> frame =
            BuildPositionFrame(1, 2, sentLabel.toStdString(), "A", sentTag.toStdString());
        QVERIFY(frame);
        QCOMPARE(QByteArray::fromStdString(read.frame), QByteArray::fromStdString(*frame));
    }

    void readsTimes()
    {
        std::string error;
        const std::optional<CsvColumns> columns = ReadCsvHeader(kHeader, error);
        QVERIFY(columns);
        // A plain number is taken as seconds, and an ISO time as seconds since 1970: one minute
        // and a half second past the epoch is 60.5.
        QCOMPARE(ReadCsvRow(*columns, "12.5,1,2,L,A,T").time, std::optional<double>(12.5));
        QCOMPARE(ReadCsvRow(*columns, "1970-01-01T00:01:00.500Z,1,2,L,A,T").time,
                 std::optional<double>(60.5));
    }

    void readsIsoTimes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("seconds");  // NaN when refused
        // NaN marks a refusal because no time can be equal to it; the test therefore asks isnan
        // and never compares with it.
        const double refused = std::nan("");
        QTest::newRow("UTC") << QByteArray("2020-01-01T00:00:00Z") << 1577836800.0;
        QTest::newRow("blank for T, lower-case z")
            << QByteArray("2020-01-01 00:00:00z") << 1577836800.0;
        QTest::newRow("no seconds") << QByteArray("2020-01-01T00:00Z") << 1577836800.0;
        QTest::newRow("fraction to the millisecond")
            << QByteArray("2020-01-01T00:00:00.123456Z") << 1577836800.123;
        QTest::newRow("decimal comma") << QByteArray("2020-01-01T00:00:00,5Z") << 1577836800.5;
        // The offset is taken off to get UTC: +0130 is 5400 s, and 1577836800 - 5400 = 1577831400.
        // West of Greenwich the sign turns, so -01:00 in the next row adds 3600.
        QTest::newRow("offset hhmm") << QByteArray("2020-01-01T00:00:00+0130") << 1577831400.0;
        QTest::newRow("offset hh:mm west")
            << QByteArray("2020-01-01T00:00:00-01:00") << 1577840400.0;
        QTest::newRow("offset hh") << QByteArray("2020-01-01T00:00:00+01") << 1577833200.0;
        // 24:00 is allowed as the end of a day, 86400 s after its start: 1577836800 + 86400 =
        // 1577923200. Any minute past it, as 24:01 below, is refused.
        QTest::newRow("24:00 is the next day")
            << QByteArray("2020-01-01T24:00:00Z") << 1577923200.0;
        QTest::newRow("29 February of a leap year")
            << QByteArray("2020-02-29T00:00:00Z") << 1582934400.0;
        QTest::newRow("30 February") << QByteArray("2020-02-30T00:00:00Z") << refused;
        QTest::newRow("second 60") << QByteArray("2020-01-01T00:00:60Z") << refused;
        QTest::newRow("24:01") << QByteArray("2020-01-01T24:01:00Z") << refused;
        QTest::newRow("one-digit month") << QByteArray("2020-1-01T00:00:00Z") << refused;
        QTest::newRow("point without digits") << QByteArray("2020-01-01T00:00:00.Z") << refused;
        QTest::newRow("blank before the zone") << QByteArray("2020-01-01T00:00:00 Z") << refused;
        QTest::newRow("five-digit year") << QByteArray("99999-01-01T00:00:00Z") << refused;
    }
    void readsIsoTimes()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, seconds);
        const std::optional<double> read = IsoSeconds(text.toStdString());
        QCOMPARE(read.has_value(), !std::isnan(seconds));
        if (read)
            QCOMPARE(*read, seconds);
    }

    // Without a zone the time is local, as the C library knows the zone.
    void readsLocalTimes()
    {
        const QByteArray formerZone = qgetenv("TZ");
        // tzset makes the C library read TZ again. The former value is put back before the
        // comparisons, because a failing QCOMPARE leaves the slot at once and would leave the
        // tests after it in Berlin's time.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        const std::optional<double> winter = IsoSeconds("2020-01-01T00:00:00");
        const std::optional<double> summer = IsoSeconds("2020-07-01");
        qputenv("TZ", formerZone);
        tzset();
        // Berlin is an hour ahead of UTC in winter, 1577836800 - 3600, and two hours in summer,
        // 1593561600 - 7200. So the offset must be that of the date read, not of today. A date
        // alone means its midnight.
        QCOMPARE(winter, std::optional<double>(1577833200.0));
        QCOMPARE(summer, std::optional<double>(1593554400.0));
    }

    // The second row after the first, waited on a clock of the test's own as the feed waits
    // it: timer after timer until it is due.
    void pacesRows_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("gap");     // recorded, seconds
        QTest::addColumn<double>("waited");  // seconds
        QTest::addColumn<bool>("cut");
        // The wait is the recorded gap divided by the speed: 10 / 0.5 = 20 s.
        QTest::newRow("half speed") << 0.5 << 10.0 << 20.0 << false;
        // 2203200 s are 2,203,200,000 ms, past the 2,147,483,647 that an int holds, so one timer
        // can't cover the wait and the test has to go through more than one.
        QTest::newRow("25.5 days, past an int of milliseconds")
            << 1.0 << 2203200.0 << 2203200.0 << false;
        // 31536000 s is 365 days, the longest wait there is. Exactly that much is not a cut; the
        // two rows after it are longer and are, and they report it.
        QTest::newRow("a year exactly") << 1.0 << 31536000.0 << 31536000.0 << false;
        QTest::newRow("10^12 s: cut to a year") << 1.0 << 1e12 << 31536000.0 << true;
        QTest::newRow("a tiny speed: cut to a year") << 1e-300 << 1.0 << 31536000.0 << true;
        QTest::newRow("a huge speed: at once") << 1e300 << 1e9 << 0.0 << false;
        QTest::newRow("time going back: at once") << 1.0 << -50.0 << 0.0 << false;
        // Speed 0 can't be divided by; it means no waiting at all, and it is not counted as cut.
        QTest::newRow("speed 0: at once") << 0.0 << 2203200.0 << 0.0 << false;
    }
    void pacesRows()
    {
        using namespace std::chrono;
        QFETCH(double, speed);
        QFETCH(double, gap);
        QFETCH(double, waited);
        QFETCH(bool, cut);
        RowPacing pacing(speed);
        const PacingClock::time_point start{hours(5)};
        // The first row is due at once, whatever its recorded time. It ties 1000 in the file to
        // start on the clock, and the next row is measured from there. The five hours are
        // arbitrary, as the test never reads a real clock.
        QCOMPARE(pacing.due(1000, start).at, start);
        const RowPacing::Due due = pacing.due(1000 + gap, start);
        QCOMPARE(due.cut, cut);
        PacingClock::time_point now = start;
        // Each turn plays one timer that fires on time. An interval of 0 would leave now where it
        // is, so the loop demands a positive one, and one that fits an int of milliseconds. A year
        // takes about 15 such timers, far below the guard of 1000.
        for (int timers = 0; now < due.at; ++timers) {
            QVERIFY2(timers < 1000, "the wait never ends");
            const milliseconds interval = TimerInterval(due.at - now);
            QVERIFY(interval > milliseconds(0) && interval <= milliseconds(INT_MAX));
            now += interval;
        }
        // Timers count whole milliseconds, so the wait may end up to one millisecond late but
        // never early: a row must not go before it is due.
        const auto late = now - start - duration_cast<nanoseconds>(duration<double>(waited));
        QVERIFY2(late >= nanoseconds(0) && late < milliseconds(1),
                 std::to_string(duration<double>(now - start).count()).c_str());
    }
};

// Needs no display: it sets up a QCoreApplication, enough for the event processing that qWaitFor
// does.
QTEST_GUILESS_MAIN(ToolInputTest)
#include "tst_tool_input.moc"
