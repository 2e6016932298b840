// Velmo under a flood of valid position frames, beside the bench's own minimal DDE server in
// the same run: asynchronous executes from dde_bench's client, at most 1,000 in flight, to the
// real Velmo with its window shown on a private Xvfb, and to dde_bench_server, whose callback
// acknowledges at once. The two take turns, five runs each, after an unmeasured flood of each. Then
// Velmo is ended with SIGTERM and says how often it repainted its map (VELMO_REPAINT_COUNT); its
// standard output holds one line per request it took. Usage: velmo_intake_bench [--quick] [--csv]
// [--labels N | --records N] [--json FILE]
//   --quick: a tenth of the counts; --csv: Velmo writes its CSV log too (--log)
//   --labels N: frames of N labels in turn, spread over the globe, each label's far apart, as
//   tools_bench's feed sends them, to both servers; without it, one frame over and over
//   --records N: target records of N moving targets, each with its course, speed and heading,
//   every third named, in pokes of Targets of at most 64 KiB as velmo-feed sends them, each
//   target twice per run; dde_bench_server reads and checks each record as Velmo does. Rates
//   and counts are then of records

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/dde_bench_clients.h"
#include "bench/spread_rows.h"
#include "frame/position_frame.h"
#include "platform/process/notify_socket.h"
#include "private_session.h"

namespace {

constexpr int kInFlight = 1000;
// Runs that take turns (Velmo first in even rounds), so that a change of the machine's load
// weighs on both alike; each is reported by the median of its runs.
constexpr int kRounds = 5;
// Qt's xcb platform takes a display without a refresh rate as 60 Hz, as Xvfb is.
constexpr double kDisplayHz = 60;
// Pokes of records as velmo-feed sends them: at most 64 KiB, a few in flight.
constexpr std::size_t kPokeBytes = 64 * 1024;
constexpr int kPokesInFlight = 8;
constexpr int kMovesPerRun = 2;

void Add(bench::Throughput& total, const bench::Throughput& run)
{
    total.sent += run.sent;
    total.completed += run.completed;
    total.seconds += run.seconds;
}

bool WaitForLine(QProcess& process, const QByteArray& line)
{
    while (process.waitForReadyRead(10000))
        if (process.canReadLine())
            return process.readLine().trimmed() == line;
    return false;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The processor time a process has taken so far, user and system, in seconds; -1 when it
// cannot be read.
double CpuSeconds(qint64 pid)
{
    QFile file(QString("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // After the name in parentheses: state, then utime and stime as the 12th and 13th field.
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

qint64 LinesOf(const QString& path, int header)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // One line per request: line ends inside a command are escaped.
    return std::max<qint64>(0, file.readAll().count('\n') - header);
}

// The frames of tools_bench's feed, under labels V0 to V(labels - 1): one frame in turn of each
// label, each category in turn, the places strewn over the globe.
std::vector<std::string> SpreadFrames(int count, int labels)
{
    std::vector<std::string> frames;
    for (long i = 0; i < count; ++i) {
        const bench::SpreadRow row = bench::SpreadRowOf(i, labels);
        frames.push_back(BuildPositionFrame(double(row.latitude) / 1e5, double(row.longitude) / 1e5,
                                            row.label, row.category, "BENCH")
                             .value());
    }
    return frames;
}

// The records of a run, in pokes: each target moves kMovesPerRun times, a minute at its speed
// along its course each time, every target once before any moves again.
struct RecordPokes {
    std::vector<std::string> pokes;
    long long records = 0;
};

RecordPokes MovingTargets(int targets)
{
    RecordPokes result;
    std::string poke;
    for (int move = 1; move <= kMovesPerRun; ++move) {
        for (int i = 0; i < targets; ++i) {
            const bench::SpreadRow row = bench::SpreadRowOf(i, 1);
            const double course = i * 37 % 360, speed = i % 25;
            const double miles = speed / 60 * move;
            const double latitude = std::clamp(double(row.latitude) / 1e5 * 0.9
                                                   + miles / 60 * std::cos(course * M_PI / 180),
                                               -89.0, 89.0);
            const double longitude = std::clamp(double(row.longitude) / 1e5 * 0.99
                                                    + miles / 60 * std::sin(course * M_PI / 180),
                                                -180.0, 180.0);
            char record[160];
            std::snprintf(record, sizeof record,
                          "id=mmsi:%09d;lat=%.5f;lon=%.5f;cog=%.1f;sog=%.1f;heading=%d%s\n",
                          200000000 + i, latitude, longitude, course, speed, int(course + 5) % 360,
                          i % 3 == 0 ? ";name=SHIP" : "");
            if (poke.size() + std::strlen(record) + 1 > kPokeBytes)
                result.pokes.push_back(std::exchange(poke, {}));
            poke += record;
            ++result.records;
        }
    }
    result.pokes.push_back(poke);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int scale = 1;
    bool withCsv = false;
    int labels = 0, targets = 0;
    QString jsonFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            scale = 10;
        else if (std::strcmp(argv[i], "--csv") == 0)
            withCsv = true;
        else if (std::strcmp(argv[i], "--labels") == 0 && i + 1 < argc) {
            labels = std::atoi(argv[++i]);
            if (labels <= 0) {
                std::fprintf(stderr, "velmo_intake_bench: --labels needs a count above 0\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            targets = std::atoi(argv[++i]);
            if (targets <= 0) {
                std::fprintf(stderr, "velmo_intake_bench: --records needs a count above 0\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc)
            jsonFile = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "velmo_intake_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const int count = 50000 / scale;
    // A flood of one label is a flood of one marker; the feed's is of many at once.
    const std::vector<std::string> spread =
        labels > 0 ? SpreadFrames(count, labels) : std::vector<std::string>{};
    const std::vector<std::string>* toSend = labels > 0 ? &spread : nullptr;
    const RecordPokes records = targets > 0 ? MovingTargets(targets / scale) : RecordPokes{};
    const int pokes = int(records.pokes.size());
    // A run of frames or of records, to Velmo or to the minimal server; its counts in frames or
    // records. The unmeasured first run of frames is a tenth of a measured one; of records, a
    // whole one, so that each run is every poke once and its records are counted exactly.
    const auto flood = [&](bool toVelmo, bool first) {
        const char* service = toVelmo ? "Velmo" : nullptr;
        const char* topic = toVelmo ? "DDEServer_VELMO" : nullptr;
        if (targets == 0)
            return bench::DdeExecuteThroughput(first ? count / 10 : count, kInFlight, service,
                                               topic, toSend);
        bench::Throughput run = bench::DdePokeThroughput(pokes, kPokesInFlight, service, topic,
                                                         "Targets", records.pokes);
        // Pokes as the records they carried.
        const double perPoke = double(records.records) / pokes;
        run.sent = std::uint64_t(std::llround(double(run.sent) * perPoke));
        run.completed = std::uint64_t(std::llround(double(run.completed) * perPoke));
        return run;
    };

    QTemporaryDir folder;
    qunsetenv("QT_QPA_PLATFORM");
    qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PrivateBus bus;
    PrivateDisplay display;
    if (!folder.isValid() || !bus.isRunning() || !display.isRunning()) {
        std::fputs("velmo_intake_bench: cannot start a private session bus and Xvfb\n", stderr);
        return 1;
    }
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(bin + "/dde_bench_server", {folder.filePath("echo")});
    if (!WaitForLine(server, "ready")) {
        std::fputs("velmo_intake_bench: dde_bench_server did not start\n", stderr);
        return 1;
    }
    NotifySocket notify;
    QProcess velmo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
    environment.insert("VELMO_REPAINT_COUNT", "1");
    velmo.setProcessEnvironment(environment);
    // Its standard output, one line per request, is the log counted; --log adds a CSV row per
    // request, which the bench leaves out unless asked.
    const QString log = folder.filePath("velmo.out");
    velmo.setStandardOutputFile(log);
    velmo.setStandardErrorFile(folder.filePath("velmo.err"));
    velmo.start(bin + "/Velmo",
                withCsv ? QStringList{"--log", folder.filePath("velmo.csv")} : QStringList{});
    if (!notify.waitForReady(std::chrono::seconds(20))) {
        std::fputs("velmo_intake_bench: Velmo did not start\n", stderr);
        return 1;
    }

    // Unmeasured first: the first flood of a process grows its buffers and heaps.
    bench::Throughput warmVelmo = flood(true, true);
    flood(false, true);
    bench::Throughput ofVelmo, ofServer;
    std::vector<double> velmoRates, serverRates;
    const double velmoCpuBefore = CpuSeconds(velmo.processId()),
                 serverCpuBefore = CpuSeconds(server.processId());
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                const auto run = flood(true, false);
                Add(ofVelmo, run);
                velmoRates.push_back(run.perSecond());
            } else {
                const auto run = flood(false, false);
                Add(ofServer, run);
                serverRates.push_back(run.perSecond());
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Per request of the measured runs: what each server spends of a processor, whatever the
    // machine's load does to the rates.
    const double velmoCpuUs =
        (CpuSeconds(velmo.processId()) - velmoCpuBefore) * 1e6 / double(ofVelmo.completed);
    const double serverCpuUs =
        (CpuSeconds(server.processId()) - serverCpuBefore) * 1e6 / double(ofServer.completed);
    velmo.terminate();
    const bool ended = velmo.waitForFinished(30000) && velmo.exitStatus() == QProcess::NormalExit
                       && velmo.exitCode() == 0;
    server.kill();
    server.waitForFinished();
    QFile errors(folder.filePath("velmo.err"));
    errors.open(QIODevice::ReadOnly);
    const QRegularExpressionMatch said =
        QRegularExpression("the map was repainted (\\d+) times").match(errors.readAll());
    const qint64 repaints = said.hasMatch() ? said.captured(1).toLongLong() : -1;
    const qint64 logged = LinesOf(log, 0);
    const qint64 rows = withCsv ? LinesOf(folder.filePath("velmo.csv"), 1) : logged;
    const qint64 sent = qint64(warmVelmo.sent + ofVelmo.sent);
    const qint64 acknowledged = qint64(warmVelmo.completed + ofVelmo.completed);
    const double velmoRate = Median(velmoRates), serverRate = Median(serverRates);
    const double ratio = velmoRate / serverRate;
    // Velmo's whole life minus its start: the floods and the measured time between them.
    const double frames = seconds * kDisplayHz;

    if (targets > 0)
        std::printf("Asynchronous pokes of valid target records, %d in flight, %d runs of %lld "
                    "records in %d pokes each (median records per second), %d moving targets\n",
                    kPokesInFlight, kRounds, records.records, pokes, targets / scale);
    else
        std::printf("Asynchronous executes of valid frames, %d in flight, %d runs of %d each "
                    "(median per second), %s\n",
                    kInFlight, kRounds, count,
                    labels > 0 ? qPrintable(QString("%1 labels spread over the globe").arg(labels))
                               : "one frame over and over");
    std::printf("%-44s %10s %10s %10s %8s\n", "", "per second", "sent", "acked", "ratio");
    std::printf("%-44s %10.0f %10llu %10llu %8.2f   goal >= 0.9: %s\n", "Velmo, window shown",
                velmoRate, static_cast<unsigned long long>(ofVelmo.sent),
                static_cast<unsigned long long>(ofVelmo.completed), ratio,
                ratio >= 0.9 ? "met" : "MISSED");
    std::printf("%-44s %10.0f %10llu %10llu %8.2f\n", "dde_bench_server (minimal)", serverRate,
                static_cast<unsigned long long>(ofServer.sent),
                static_cast<unsigned long long>(ofServer.completed), 1.0);
    std::printf(
        "processor time per request: Velmo %.1f us, dde_bench_server %.1f us (%.2f times)\n",
        velmoCpuUs, serverCpuUs, velmoCpuUs / serverCpuUs);
    std::printf(
        "\nVelmo, over the unmeasured and the measured floods:\n"
        "  sent %lld, acknowledged %lld, lines on its standard output %lld%s: %s\n"
        "  map repainted %lld times in %.2f s of floods, at most %.0f display frames "
        "(%.0f Hz): %.1f per frame, %.5f per request\n",
        sent, acknowledged, logged, withCsv ? qPrintable(QString(", CSV rows %1").arg(rows)) : "",
        sent == acknowledged && logged == sent && rows == sent ? "nothing lost" : "LOST", repaints,
        seconds, frames, kDisplayHz, double(repaints) / frames, double(repaints) / double(sent));

    if (!jsonFile.isEmpty()) {
        QFile out(jsonFile);
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(QJsonObject{{"labels", labels},
                                                {"records_of_targets", targets / scale},
                                                {"velmo_per_second", velmoRate},
                                                {"server_per_second", serverRate},
                                                {"sent", sent},
                                                {"acknowledged", acknowledged},
                                                {"logged", logged},
                                                {"repaints", repaints},
                                                {"display_frames", frames},
                                                {"velmo_cpu_us_per_request", velmoCpuUs},
                                                {"server_cpu_us_per_request", serverCpuUs}})
                          .toJson());
    }
    const bool whole =
        ended && sent == acknowledged && logged == sent && rows == sent && repaints >= 0;
    if (!whole)
        std::fprintf(stderr, "velmo_intake_bench: %s\n",
                     ended ? "a request was lost, or Velmo did not count its repaints"
                           : "Velmo did not end with status 0 after SIGTERM");
    return whole ? 0 : 1;
}
