// A minimal C client of the DDE library (dde_c_client: DdeInitializeA, DdeConnect, one
// synchronous XTYP_EXECUTE, DdeUninitialize) as a whole process, against a minimal C program of
// plain sd-bus making the same call (sd_bus_c_client: the same bytes, format and answer), both to
// dde_bench_server on a private session bus: the time from the exec to the execute's answer, and
// the peak RSS (ru_maxrss). The two take turns, forked by c_client_runs.
// Usage: c_client_bench [--quick] [--json FILE]   (--quick: a tenth of the runs, a smoke run)

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/dde_bench_protocol.h"
#include "bench/tools_bench_processes.h"
#include "private_session.h"

namespace {

constexpr int kWaitMs = 60000;
constexpr double kGoal = 1.3;

// Each program's runs: milliseconds from the exec to the answer, and MiB of peak RSS.
struct Runs {
    std::vector<double> ms, rssMib;
};

// c_client_runs's lines, "INDEX NANOSECONDS PEAK_RSS_KIB", split by program.
bool ReadRuns(const std::string& text, Runs (&runs)[2])
{
    std::istringstream lines(text);
    int which = 0;
    long long nanoseconds = 0;
    long kib = 0;
    while (lines >> which >> nanoseconds >> kib) {
        if (which != 0 && which != 1)
            return false;
        runs[which].ms.push_back(double(nanoseconds) / 1e6);
        runs[which].rssMib.push_back(double(kib) / 1024);
    }
    return lines.eof() && !runs[0].ms.empty() && runs[0].ms.size() == runs[1].ms.size();
}

void PrintFigure(const char* name, const char* unit, const std::vector<double>& samples,
                 const std::vector<double>& baseline)
{
    const bench::Spread spread = bench::SpreadOf(samples);
    std::printf("%-58s %7.2f %s (quartiles %.2f-%.2f) %5zu runs %7.2f\n", name, spread.median, unit,
                spread.lowerQuartile, spread.upperQuartile, samples.size(),
                spread.median / bench::SpreadOf(baseline).median);
}

void WriteJson(const std::string& path, const Runs& dde, const Runs& plain)
{
    std::ofstream out(path);
    out << "{\"benchmark\": \"c_client\", \"runs\": " << dde.ms.size()
        << ", \"dde_ms_median\": " << bench::SpreadOf(dde.ms).median
        << ", \"sd_bus_ms_median\": " << bench::SpreadOf(plain.ms).median
        << ", \"dde_rss_mib_median\": " << bench::SpreadOf(dde.rssMib).median
        << ", \"sd_bus_rss_mib_median\": " << bench::SpreadOf(plain.rssMib).median << "}\n";
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::string json;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else {
            std::fprintf(stderr, "usage: c_client_bench [--quick] [--json FILE]\n");
            return 2;
        }
    }
    const int runs = quick ? 20 : 200;

    QTemporaryDir folder;
    const std::string files = folder.path().toStdString();
    setenv("XDG_RUNTIME_DIR", files.c_str(), 1);
    QCoreApplication application(argc, argv);
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    PrivateBus bus;
    if (!folder.isValid() || !bus.isRunning()) {
        std::fprintf(stderr, "c_client_bench: cannot start a private session bus\n");
        return 1;
    }
    bench::Background server({bin + "/dde_bench_server", files + "/echo"},
                             {"/dev/null", files + "/server.out", files + "/server.err"});
    if (!bench::FileTail(files + "/server.out")
             .readUntil([](std::string_view line) { return line == "ready"; }, kWaitMs)) {
        std::fprintf(stderr, "c_client_bench: dde_bench_server did not start\n");
        return 1;
    }

    const bench::TimedRun timed = bench::RunTimed(
        {bin + "/c_client_runs", std::to_string(runs), bin + "/dde_c_client", bench::kDdeService,
         bench::kDdeTopic, bench::kFrame, "--", bin + "/sd_bus_c_client", bench::kPlainService,
         bench::kPlainPath, bench::kPlainInterface, bench::kFrame},
        {"/dev/null", files + "/runs.txt", files + "/runs.err"});
    Runs measured[2];
    if (timed.exitCode != 0 || !ReadRuns(bench::ReadFrom(files + "/runs.txt"), measured)) {
        std::fprintf(stderr, "c_client_bench: a client failed its execute: %s\n",
                     bench::ReadFrom(files + "/runs.err").c_str());
        return 1;
    }
    const Runs& dde = measured[0];
    const Runs& plain = measured[1];
    std::printf("A minimal C client, whole processes taking turns (ratio: to plain sd-bus; goal "
                "<= %.2f)\nfrom the exec to the execute's answer\n",
                kGoal);
    PrintFigure("dde_c_client: DdeInitializeA, DdeConnect, XTYP_EXECUTE", "ms", dde.ms, plain.ms);
    PrintFigure("sd_bus_c_client: plain sd-bus, the same Execute", "ms", plain.ms, plain.ms);
    std::printf("peak RSS (ru_maxrss)\n");
    PrintFigure("dde_c_client", "MiB", dde.rssMib, plain.rssMib);
    PrintFigure("sd_bus_c_client", "MiB", plain.rssMib, plain.rssMib);
    if (!json.empty())
        WriteJson(json, dde, plain);
    return 0;
}
