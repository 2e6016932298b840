// ddectl and velmo-feed as whole processes, each beside its baseline of the same run, on a
// private session bus and Xvfb:
//   flood    ddectl execute - with 64 in flight to dde_bench_server, against dde_bench's own
//            flood client (the same frame, the same server, 64 in flight);
//   one      a whole ddectl execute of one frame, against a whole busctl call of the same bytes
//            to the server's plain sd-bus method; and, for scale, a python3 -c of the same
//            execute through the velmo_dde module;
//   feed     velmo-feed --csv of rows into Velmo, against ddectl execute - of the same frames;
//   monitor  ddectl monitor during one more feed: the executes it printed, against those sent.
// The floods run twice each, in the order ours, baseline, baseline, ours, after an unmeasured
// one of each; the whole processes take turns. Velmo's standard output is compared with the
// frames after every feed, and each feed has a Velmo of its own.
// Usage: tools_bench [--quick] [--one] [--json FILE]   (--quick: a tenth of the counts, a smoke
// run; --one: the whole processes of one execute alone, no JSON)

#include <unistd.h>

#include <systemd/sd-bus.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/dde_bench_clients.h"
#include "bench/dde_bench_protocol.h"
#include "bench/spread_rows.h"
#include "bench/tools_bench_processes.h"
#include "frame/position_frame.h"
#include "private_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInFlight = 64;
constexpr int kWaitMs = 60000;
constexpr char kEndMarker[] = "tools_bench_end";
constexpr char kVelmoName[] = "org.velmo.Dde.Service.velmo";
const std::string kFrameText = bench::kFrame;

std::string g_bin;     // where the programs are
std::string g_folder;  // the run's files

std::string Program(const char* name)
{
    return g_bin + "/" + name;
}

std::string File(const char* name)
{
    return g_folder + "/" + name;
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A number of hundred-thousandths as CSV writes it: "-12.34500".
std::string FiveDecimals(long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%ld.%05ld", value < 0 ? "-" : "", std::labs(value) / 100000,
                  std::labs(value) % 100000);
    return text;
}

// Rows spread over the globe under 200 labels, as CSV and as the frames that velmo-feed
// builds of them, one a line.
struct Rows {
    std::string csv = "lat,lon,label,category,tag\n";
    std::string frames;
};

Rows MakeRows(int count)
{
    Rows rows;
    for (long i = 0; i < count; ++i) {
        const bench::SpreadRow row = bench::SpreadRowOf(i, 200);
        const std::string lat = FiveDecimals(row.latitude);
        const std::string lon = FiveDecimals(row.longitude);
        rows.csv += lat + "," + lon + "," + row.label + "," + row.category + ",BENCH\n";
        rows.frames +=
            BuildPositionFrame(std::strtod(lat.c_str(), nullptr), std::strtod(lon.c_str(), nullptr),
                               row.label, row.category, "BENCH")
                .value()
            + "\n";
    }
    return rows;
}

struct Flood {
    long sent = 0;
    long acknowledged = 0;
    double seconds = 0;
    bool sameFrames = true;  // what Velmo printed, where it is the server
    double perSecond() const { return seconds > 0 ? double(acknowledged) / seconds : 0; }
    void add(const Flood& run)
    {
        sent += run.sent;
        acknowledged += run.acknowledged;
        seconds += run.seconds;
        sameFrames = sameFrames && run.sameFrames;
    }
};

// A whole tool's flood, counted by the summary it writes on standard error.
Flood ToolFlood(const std::vector<std::string>& arguments, const std::string& input)
{
    const std::string errors = File("tool.err");
    const std::size_t before = bench::FileSize(errors);
    const bench::TimedRun run = bench::RunTimed(arguments, {input, "/dev/null", errors});
    Flood flood;
    flood.seconds = run.seconds;
    const std::string text = bench::ReadFrom(errors, before);
    const std::size_t summary = text.rfind("sent ");
    if (summary == std::string::npos
        || std::sscanf(text.c_str() + summary, "sent %ld, acknowledged %ld", &flood.sent,
                       &flood.acknowledged)
               != 2)
        std::fprintf(stderr, "tools_bench: %s ended with %d and no summary: %s",
                     arguments[0].c_str(), run.exitCode, text.c_str());
    return flood;
}

Flood DdectlFlood(const std::string& service, const std::string& topic, const std::string& input)
{
    return ToolFlood(
        {Program("ddectl"), "execute", service, topic, "-", "--async", std::to_string(kInFlight)},
        input);
}

Flood FeedFlood(const std::string& csv)
{
    return ToolFlood({Program("velmo-feed"), "--csv", csv, "--async", std::to_string(kInFlight)},
                     "/dev/null");
}

Flood BenchClientFlood(int count)
{
    const bench::Throughput run = bench::DdeExecuteThroughput(count, kInFlight);
    Flood flood;
    flood.sent = long(run.sent);
    flood.acknowledged = long(run.completed);
    flood.seconds = run.seconds;
    return flood;
}

bool WaitForBusName(const char* name, bool owned = true);

// A flood into a Velmo of its own, and whether Velmo printed exactly what was sent. Velmo's work
// for a frame grows with the frames it received before, so that each run starts it afresh.
Flood IntoVelmo(const std::function<Flood()>& flood, const std::string& sent)
{
    const std::string printed = File("velmo.out");
    std::filesystem::remove(printed);
    bench::Background velmo({Program("Velmo")}, {"/dev/null", printed, "/dev/null"});
    Flood run;
    run.sameFrames = false;
    if (!WaitForBusName(kVelmoName)) {
        std::fprintf(stderr, "tools_bench: Velmo did not start\n");
        return run;
    }
    run = flood();
    run.sameFrames = bench::ReadFrom(printed) == sent;
    velmo.stop(SIGTERM);
    WaitForBusName(kVelmoName, false);
    return run;
}

// Waits until the name has an owner, or with owned false, none.
bool WaitForBusName(const char* name, bool owned)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    bool reached = false;
    while (!reached && Clock::now() < deadline) {
        sd_bus_message* reply = nullptr;
        const bool hasOwner =
            sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", nullptr, &reply, "s", name)
            >= 0;
        sd_bus_message_unref(reply);
        reached = hasOwner == owned;
        if (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sd_bus_flush_close_unref(bus);
    return reached;
}

// Whole processes of one execute each, taking turns; milliseconds from the spawn to the end.
struct OneExecute {
    std::vector<double> ddectl, busctl, python;
    bool allAnswered = true;
};

// A script's one execute through the Python module, over the library of this build.
std::vector<std::string> PythonExecute()
{
    setenv("PYTHONPATH", VELMO_DDE_PYTHON_DIR, 1);
    setenv("VELMO_DDE_LIBRARY", VELMO_DDE_LIBRARY_FILE, 1);
    const std::string script = std::string("import velmo_dde\n") + "with velmo_dde.connect('"
                               + bench::kDdeService + "', '" + bench::kDdeTopic
                               + "') as conv:\n    conv.execute('" + kFrameText + "')\n";
    return {"/usr/bin/python3", "-c", script};
}

OneExecute OneExecuteRuns(int runs)
{
    const std::vector<std::string> ddectl = {Program("ddectl"), "execute", bench::kDdeService,
                                             bench::kDdeTopic, kFrameText};
    std::vector<std::string> busctl = {"/usr/bin/busctl",
                                       "--user",
                                       "call",
                                       bench::kPlainService,
                                       bench::kPlainPath,
                                       bench::kPlainInterface,
                                       "Execute",
                                       "ayu",
                                       std::to_string(bench::kCommandBytes)};
    for (const char byte : bench::kFrame)
        busctl.push_back(std::to_string(int(byte)));
    busctl.push_back("1");  // CF_TEXT
    const std::vector<std::string> python = PythonExecute();
    OneExecute result;
    const std::vector<std::string>* programs[] = {&ddectl, &busctl, &python};
    std::vector<double>* samples[] = {&result.ddectl, &result.busctl, &result.python};
    for (int run = -1; run < runs; ++run) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (turn + run + 3) % 3;
            const bench::TimedRun timed = bench::RunTimed(*programs[which], {});
            result.allAnswered = result.allAnswered && timed.exitCode == 0;
            if (run >= 0)
                samples[which]->push_back(timed.seconds * 1000);
        }
    }
    return result;
}

struct MonitorRun {
    Flood feed;
    long printed = 0;   // the feed's executes that the monitor printed
    double lagMs = -1;  // from the feed's end until the monitor printed the last of them
    int exitCode = -1;  // the monitor's, after SIGINT
};

MonitorRun MonitorDuringFeed(const std::string& csv, const std::string& frames)
{
    MonitorRun result;
    const std::string printed = File("monitor.out");
    const std::string said = File("monitor.err");
    bench::Background monitor({Program("ddectl"), "monitor", "Velmo"},
                              {"/dev/null", printed, said});
    bench::FileTail messages(said);
    if (!messages.readUntil(
            [](std::string_view line) { return line.find("monitoring") != line.npos; }, kWaitMs))
        return result;
    bench::FileTail lines(printed);
    auto countExecutes = [&](std::string_view line) {
        if (line.find(" execute (") != line.npos && !line.ends_with(kEndMarker))
            ++result.printed;
        return false;
    };
    auto allSeen = [&](std::string_view line) {
        countExecutes(line);
        return result.printed == result.feed.sent;
    };
    const auto feedAndCount = [&] {
        result.feed = FeedFlood(csv);
        const Clock::time_point fed = Clock::now();
        if (lines.readUntil(allSeen, kWaitMs))
            result.lagMs = std::chrono::duration<double, std::milli>(Clock::now() - fed).count();
        // Whatever came after: a command after the feed's, whose answer the monitor prints last.
        bench::RunTimed({Program("ddectl"), "execute", "Velmo", "DDEServer_VELMO", kEndMarker}, {});
        lines.readUntil(
            [&](std::string_view line) {
                countExecutes(line);
                return line.find("execute answer") != line.npos && line.ends_with(kEndMarker);
            },
            kWaitMs);
        return result.feed;
    };
    result.feed = IntoVelmo(feedAndCount, frames + kEndMarker + "\n");
    result.exitCode = monitor.stop(SIGINT);
    return result;
}

void PrintFlood(const char* name, const Flood& figure, const Flood& baseline)
{
    std::printf("%-52s %10.0f %9ld %9ld %7.2f%s\n", name, figure.perSecond(), figure.sent,
                figure.acknowledged, figure.perSecond() / baseline.perSecond(),
                figure.sameFrames ? "" : "   Velmo printed other frames");
}

void PrintProcesses(const char* name, const std::vector<double>& samples,
                    const std::vector<double>& baseline)
{
    const bench::Spread spread = bench::SpreadOf(samples);
    std::printf("%-52s %8.2f ms (quartiles %.2f-%.2f) %5zu runs %7.2f\n", name, spread.median,
                spread.lowerQuartile, spread.upperQuartile, samples.size(),
                spread.median / bench::SpreadOf(baseline).median);
}

void PrintOneExecute(const OneExecute& one)
{
    std::printf("\nOne execute of one frame, whole processes taking turns (ratio: to busctl; "
                "goal <= 0.75)\n");
    PrintProcesses("ddectl execute BenchDde Bench FRAME", one.ddectl, one.busctl);
    PrintProcesses("busctl --user call ... Execute ayu (the same bytes)", one.busctl, one.busctl);
    std::printf("For scale (ratio: to ddectl execute)\n");
    PrintProcesses("python3 -c: velmo_dde.connect(...).execute(FRAME)", one.python, one.ddectl);
}

void WriteJson(const std::string& path, const Flood& ddectl, const Flood& client,
               const OneExecute& one, const Flood& feed, const Flood& feedDdectl,
               const MonitorRun& monitor)
{
    const bench::Spread ours = bench::SpreadOf(one.ddectl);
    const bench::Spread busctl = bench::SpreadOf(one.busctl);
    std::ofstream out(path);
    out << "{\"benchmark\": \"tools\", \"flood\": {\"ddectl_per_s\": " << ddectl.perSecond()
        << ", \"dde_bench_per_s\": " << client.perSecond()
        << "}, \"one_execute\": {\"ddectl_ms_median\": " << ours.median
        << ", \"ddectl_ms_q1\": " << ours.lowerQuartile
        << ", \"ddectl_ms_q3\": " << ours.upperQuartile
        << ", \"busctl_ms_median\": " << busctl.median
        << ", \"busctl_ms_q1\": " << busctl.lowerQuartile
        << ", \"busctl_ms_q3\": " << busctl.upperQuartile
        << ", \"python_ms_median\": " << bench::SpreadOf(one.python).median
        << ", \"runs\": " << one.ddectl.size()
        << "}, \"feed\": {\"velmo_feed_per_s\": " << feed.perSecond()
        << ", \"ddectl_per_s\": " << feedDdectl.perSecond()
        << "}, \"monitor\": {\"sent\": " << monitor.feed.sent
        << ", \"printed\": " << monitor.printed << ", \"lag_ms\": " << monitor.lagMs
        << ", \"feed_per_s\": " << monitor.feed.perSecond() << "}}\n";
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    bool oneOnly = false;
    std::string json;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--one") == 0) {
            oneOnly = true;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else {
            std::fprintf(stderr, "usage: tools_bench [--quick] [--one] [--json FILE]\n");
            return 2;
        }
    }
    const int scale = quick ? 10 : 1;
    const int floodCount = 100000 / scale;
    const int processRuns = 200 / scale;

    // As a desktop session: a runtime folder of its own, the private display through Qt's X11.
    unsetenv("QT_QPA_PLATFORM");
    QTemporaryDir folder;
    g_folder = folder.path().toStdString();
    setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1);
    QCoreApplication application(argc, argv);
    g_bin = QCoreApplication::applicationDirPath().toStdString();
    PrivateBus bus;
    PrivateDisplay display;
    if (!folder.isValid() || !bus.isRunning() || !display.isRunning()) {
        std::fprintf(stderr, "tools_bench: cannot start a private session bus and Xvfb\n");
        return 1;
    }
    bench::Background server({Program("dde_bench_server"), File("echo")},
                             {"/dev/null", File("server.out"), File("server.err")});
    if (!bench::FileTail(File("server.out"))
             .readUntil([](std::string_view line) { return line == "ready"; }, kWaitMs)) {
        std::fprintf(stderr, "tools_bench: dde_bench_server did not start\n");
        return 1;
    }

    if (oneOnly) {
        const OneExecute one = OneExecuteRuns(processRuns);
        PrintOneExecute(one);
        return one.allAnswered ? 0 : 1;
    }

    std::string sameFrame;
    for (int i = 0; i < floodCount; ++i)
        sameFrame += kFrameText + "\n";
    Write(File("same.txt"), sameFrame);
    const Rows rows = MakeRows(floodCount);
    Write(File("rows.csv"), rows.csv);
    Write(File("frames.txt"), rows.frames);
    const Rows fewRows = MakeRows(floodCount / 10);
    Write(File("few.csv"), fewRows.csv);
    Write(File("few.txt"), fewRows.frames);

    // Unmeasured first: a process's first flood grows its buffers and heaps.
    BenchClientFlood(floodCount / 10);
    Flood ddectl, client;
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            ddectl.add(DdectlFlood(bench::kDdeService, bench::kDdeTopic, File("same.txt")));
        client.add(BenchClientFlood(floodCount));
        if (round == 1)
            ddectl.add(DdectlFlood(bench::kDdeService, bench::kDdeTopic, File("same.txt")));
    }
    const OneExecute one = OneExecuteRuns(processRuns);

    const auto feedRun = [&] { return FeedFlood(File("rows.csv")); };
    const auto ddectlRun = [&] {
        return DdectlFlood("Velmo", "DDEServer_VELMO", File("frames.txt"));
    };
    IntoVelmo([&] { return FeedFlood(File("few.csv")); }, fewRows.frames);
    IntoVelmo([&] { return DdectlFlood("Velmo", "DDEServer_VELMO", File("few.txt")); },
              fewRows.frames);
    Flood feed, feedDdectl;
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            feed.add(IntoVelmo(feedRun, rows.frames));
        feedDdectl.add(IntoVelmo(ddectlRun, rows.frames));
        if (round == 1)
            feed.add(IntoVelmo(feedRun, rows.frames));
    }
    const MonitorRun monitor = MonitorDuringFeed(File("rows.csv"), rows.frames);

    std::printf("Floods, %d in flight, two runs of %d each (ratio: to the baseline below it; goal "
                ">= 0.95)\n%-52s %10s %9s %9s %7s\n",
                kInFlight, floodCount, "", "per second", "sent", "acked", "ratio");
    PrintFlood("ddectl execute - to dde_bench_server (whole process)", ddectl, client);
    PrintFlood("dde_bench's flood client to the same server", client, client);
    PrintFlood("velmo-feed --csv into Velmo (whole process)", feed, feedDdectl);
    PrintFlood("ddectl execute - of the same frames into Velmo", feedDdectl, feedDdectl);
    PrintOneExecute(one);
    std::printf("\nddectl monitor Velmo during one more feed (goal: every execute printed)\n"
                "executes sent %ld, printed %ld; the last printed %.0f ms after the feed ended; "
                "the feed with the monitor %.0f/s (%.2f of the feed without); monitor exit %d\n",
                monitor.feed.sent, monitor.printed, monitor.lagMs, monitor.feed.perSecond(),
                monitor.feed.perSecond() / feed.perSecond(), monitor.exitCode);
    if (!json.empty())
        WriteJson(json, ddectl, client, one, feed, feedDdectl, monitor);

    const bool lost =
        ddectl.acknowledged != 2L * floodCount || client.acknowledged != 2L * floodCount
        || feed.acknowledged != 2L * floodCount || feedDdectl.acknowledged != 2L * floodCount
        || !feed.sameFrames || !feedDdectl.sameFrames || !one.allAnswered
        || monitor.printed != monitor.feed.sent || monitor.feed.sent != floodCount
        || monitor.exitCode != 0;
    if (lost)
        std::fprintf(stderr, "tools_bench: a run lost, changed or failed some of its executes\n");
    return lost ? 1 : 0;
}
