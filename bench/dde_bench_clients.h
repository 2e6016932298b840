#pragma once
// The client side's measurements of dde_bench, ours and the baselines, each as
// nanoseconds per operation.

#include <cstdint>
#include <string>
#include <vector>

#include <QProcess>

namespace bench {

using Samples = std::vector<std::uint64_t>;

struct Throughput {
    std::uint64_t sent = 0;
    std::uint64_t completed = 0;  // with the server's acknowledgement
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? double(completed) / seconds : 0; }
};

// Our library, against the server's DDE service.
Samples DdeExecuteLatency(int count);
// Of the bench's own server, unless another service and topic are named; the one frame of
// the protocol, unless frames are given, sent in turn.
Throughput DdeExecuteThroughput(int count, int inFlight, const char* service = nullptr,
                                const char* topic = nullptr,
                                const std::vector<std::string>* frames = nullptr);
// Pokes of the item, each the next of the batches in turn, with its terminating zero.
Throughput DdePokeThroughput(int count, int inFlight, const char* service, const char* topic,
                             const char* item, const std::vector<std::string>& batches);
Samples DdeConnectCycles(int count);
// The same, each by a fresh instance, for which the service is new.
Samples DdeFirstConnectCycles(int count);
// The server ends each conversation and writes when it did on its standard output.
Samples DdeNoticeOfServerDisconnect(QProcess& server, int count);
// Each time a fresh server, killed with SIGKILL once connected: the time to the close notice,
// and for scale, to the end of the process as the kernel reports it (its pidfd).
struct KillNotice {
    Samples notice;
    Samples processGone;
};
KillNotice DdeNoticeOfServerKilled(const QString& serverProgram, int count);

// Plain calls of the same arguments to the server's sd-bus method, and a socket echo.
Samples PlainSdBusLatency(int count);
Throughput PlainSdBusThroughput(int count, int inFlight);
Samples QtDBusLatency(int count);
Samples SocketLatency(const std::string& path, int count);

}  // namespace bench
