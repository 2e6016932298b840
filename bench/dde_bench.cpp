// One execute through our DDE library between two processes on a private session bus,
// each figure beside its baselines of the same run:
//   latency      a synchronous execute of 40 bytes, against a plain sd-bus call of the same
//                arguments, a QtDBus call (reference) and a Unix-socket ping-pong (floor);
//   throughput   asynchronous executes with a bounded number in flight, against plain sd-bus;
//   connect      connect and disconnect, against one plain sd-bus round trip;
//   close notice the server's disconnect, and its death by SIGKILL, to XTYP_DISCONNECT.
// The latencies are taken in ten rounds that take turns, the throughputs in two runs each, in
// turn, so that a change of the load of the machine weighs on every method alike.
// Usage: dde_bench [--quick]   (--quick: a tenth of the counts, for a smoke run)

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/dde_bench_clients.h"
#include "bench/dde_bench_serving.h"
#include "private_session.h"

namespace {

constexpr int kRounds = 10;

void Append(bench::Samples& all, const bench::Samples& more)
{
    all.insert(all.end(), more.begin(), more.end());
}

void Add(bench::Throughput& total, const bench::Throughput& run)
{
    total.sent += run.sent;
    total.completed += run.completed;
    total.seconds += run.seconds;
}

struct Summary {
    double medianUs = 0;
    double p99Us = 0;
    std::size_t count = 0;
};

Summary Summarise(bench::Samples samples)
{
    Summary summary;
    summary.count = samples.size();
    if (samples.empty())
        return summary;
    std::sort(samples.begin(), samples.end());
    summary.medianUs = double(samples[samples.size() / 2]) / 1000.0;
    summary.p99Us =
        double(samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]) / 1000.0;
    return summary;
}

double Ratio(double ours, double baseline)
{
    return baseline > 0 ? ours / baseline : 0;
}

void PrintHeader(const char* title)
{
    std::printf("\n%s\n%-44s %10s %10s %8s %10s %10s\n", title, "", "median us", "p99 us", "count",
                "ratio med", "ratio p99");
}

void PrintLatency(const char* name, const Summary& figure, const Summary& baseline)
{
    std::printf("%-44s %10.1f %10.1f %8zu %10.2f %10.2f\n", name, figure.medianUs, figure.p99Us,
                figure.count, Ratio(figure.medianUs, baseline.medianUs),
                Ratio(figure.p99Us, baseline.p99Us));
}

void PrintThroughput(const char* name, const bench::Throughput& figure,
                     const bench::Throughput& baseline)
{
    std::printf("%-44s %10.0f %10llu %8llu %10.2f\n", name, figure.perSecond(),
                static_cast<unsigned long long>(figure.sent),
                static_cast<unsigned long long>(figure.completed),
                Ratio(figure.perSecond(), baseline.perSecond()));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int scale = argc > 1 && std::strcmp(argv[1], "--quick") == 0 ? 10 : 1;
    const int latencyCount = 20000 / scale;
    const int throughputCount = 100000 / scale;
    const int inFlight = 1000;
    const int connectCount = 5000 / scale;
    const int noticeCount = 2000 / scale;
    const int killCount = 100 / scale;

    PrivateBus bus;
    QTemporaryDir directory;
    if (!bus.isRunning() || !directory.isValid()) {
        std::fprintf(stderr, "dde_bench: cannot start a private session bus\n");
        return 1;
    }
    const QString serverProgram = QCoreApplication::applicationDirPath() + "/dde_bench_server";
    const std::string socketPath = directory.filePath("echo").toStdString();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(serverProgram, {QString::fromStdString(socketPath)});
    if (!bench::WaitForReady(server)) {
        std::fprintf(stderr, "dde_bench: %s did not start\n", qPrintable(serverProgram));
        return 1;
    }

    bench::Samples socketSamples, plainSamples, qtDBusSamples, ddeSamples;
    const std::vector<std::function<void()>> latencyRuns = {
        [&] { Append(ddeSamples, bench::DdeExecuteLatency(latencyCount / kRounds)); },
        [&] { Append(plainSamples, bench::PlainSdBusLatency(latencyCount / kRounds)); },
        [&] { Append(qtDBusSamples, bench::QtDBusLatency(latencyCount / kRounds)); },
        [&] { Append(socketSamples, bench::SocketLatency(socketPath, latencyCount / kRounds)); },
    };
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < latencyRuns.size(); ++i)
            latencyRuns[(i + std::size_t(round)) % latencyRuns.size()]();
    }
    const Summary dde = Summarise(ddeSamples);
    const Summary plain = Summarise(plainSamples);
    PrintHeader(
        "Round trip of one execute, 40 bytes (ratio: to plain sd-bus; goal for DDE <= 1.2)");
    PrintLatency("DDE execute (ours)", dde, plain);
    PrintLatency("plain sd-bus call", plain, plain);
    PrintLatency("QtDBus call (reference)", Summarise(qtDBusSamples), plain);
    PrintLatency("Unix-socket ping-pong (floor)", Summarise(socketSamples), plain);

    // Unmeasured first: the first flood of a process grows its buffers and heaps.
    bench::DdeExecuteThroughput(throughputCount / 10, inFlight);
    bench::PlainSdBusThroughput(throughputCount / 10, inFlight);
    bench::Throughput ddeAsync, plainAsync;
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            Add(ddeAsync, bench::DdeExecuteThroughput(throughputCount, inFlight));
        Add(plainAsync, bench::PlainSdBusThroughput(throughputCount, inFlight));
        if (round == 1)
            Add(ddeAsync, bench::DdeExecuteThroughput(throughputCount, inFlight));
    }
    std::printf("\nAsynchronous executes, %d in flight, two runs of %d each (ratio: to plain "
                "sd-bus; goal >= 0.9)\n"
                "%-44s %10s %10s %8s %10s\n",
                inFlight, throughputCount, "", "per second", "sent", "acked", "ratio");
    PrintThroughput("DDE TIMEOUT_ASYNC executes (ours)", ddeAsync, plainAsync);
    PrintThroughput("plain sd-bus async calls", plainAsync, plainAsync);

    const Summary cycles = Summarise(bench::DdeConnectCycles(connectCount));
    const Summary firstCycles = Summarise(bench::DdeFirstConnectCycles(connectCount / 5));
    const Summary byDisconnect = Summarise(bench::DdeNoticeOfServerDisconnect(server, noticeCount));
    server.kill();
    server.waitForFinished();
    const bench::KillNotice killed = bench::DdeNoticeOfServerKilled(serverProgram, killCount);
    const Summary byKill = Summarise(killed.notice);
    const Summary processGone = Summarise(killed.processGone);
    PrintHeader("Conversations (ratio: to one plain sd-bus round trip)");
    PrintLatency("DdeConnect + DdeDisconnect", cycles, plain);
    PrintLatency("the same, each by a new instance", firstCycles, plain);
    PrintLatency("close notice: server's DdeDisconnect", byDisconnect, plain);
    PrintLatency("close notice: server killed (SIGKILL)", byKill, plain);
    PrintLatency("  for scale: SIGKILL to the process's end", processGone, plain);

    const bool lost = ddeAsync.completed != ddeAsync.sent
                      || ddeAsync.sent != 2u * std::uint64_t(throughputCount)
                      || plainAsync.completed != plainAsync.sent
                      || plainAsync.sent != 2u * std::uint64_t(throughputCount);
    if (lost)
        std::fprintf(stderr, "dde_bench: not every asynchronous request was acknowledged\n");
    return lost ? 1 : 0;
}
