// Our library's side of dde_bench: one client instance in this process.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>
#include <optional>

#include "bench/dde_bench_clients.h"
#include "bench/dde_bench_protocol.h"
#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

namespace bench {

namespace {

// Measures the DDE library from the client's side: round trips, floods of asynchronous
// transactions, connect cycles and the delay until a close is noticed. Each measurement builds a
// Client, which clears the shared g_state and registers OnDde. The callback counts completions and
// disconnects there, while WaitFor runs Qt's events until a condition, mostly one on those counts,
// holds. As g_state is shared, two Clients must not live at the same time. A failed call ends a
// latency, connect or notice measurement early, and the samples taken so far are returned.
constexpr int kWaitMs = 30000;

// What the callback saw, and what it does with a completion.
struct ClientState {
    // Counts failed transactions too, because each one that ends frees a place in flight;
    // acknowledged counts just those that ended with a data handle.
    std::uint64_t completed = 0;
    std::uint64_t acknowledged = 0;
    std::uint64_t disconnects = 0;
    std::uint64_t lastDisconnectNs = 0;
    // Runs inside OnDde after the counts are raised, so it already sees the freed place.
    std::function<void()> onCompletion;
};
ClientState g_state;

HDDEDATA OnDde(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_DISCONNECT) {
        g_state.lastDisconnectNs = MonotonicNs();
        ++g_state.disconnects;
    } else if (type == XTYP_XACT_COMPLETE) {
        ++g_state.completed;
        g_state.acknowledged += data != nullptr;
        if (g_state.onCompletion)
            g_state.onCompletion();
    }
    return nullptr;
}

// Gives false once 30 seconds pass without done holding. done is asked first, so a condition that
// already holds costs no event handling; later it is asked again between slices of events.
bool WaitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

// One client instance with its names, for one measurement.
class Client {
public:
    explicit Client(const char* service = kDdeService, const char* topic = kDdeTopic)
    {
        // Cleared before DdeInitializeA, so the new instance starts from zero counts and without
        // an earlier measurement's onCompletion.
        g_state = {};
        // An instance of 0 marks a failed start, which the destructor then does not uninitialise.
        if (DdeInitializeA(&m_instance, OnDde, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
            m_instance = 0;
        m_loop.emplace(m_instance);
        m_service = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
        m_topic = DdeCreateStringHandleA(m_instance, topic, CP_WINANSI);
    }
    ~Client()
    {
        // This body runs before the members are destroyed, so m_loop still exists while the
        // instance ends.
        if (m_instance != 0)
            DdeUninitialize(m_instance);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    HCONV connect() const { return DdeConnect(m_instance, m_service, m_topic, nullptr); }
    // The instance frees it as it ends.
    HSZ name(const char* text) const
    {
        return DdeCreateStringHandleA(m_instance, text, CP_WINANSI);
    }

private:
    DWORD m_instance = 0;
    // Optional because it is built from the instance number, which is known only after
    // DdeInitializeA in the constructor's body.
    std::optional<DdeQtLoop> m_loop;
    HSZ m_service = nullptr;
    HSZ m_topic = nullptr;
};

// The library copies the bytes.
HDDEDATA Execute(HCONV conversation, const char* command, DWORD size, DWORD timeout)
{
    // With a timeout in milliseconds the call waits for the answer; with TIMEOUT_ASYNC it returns
    // at once and the outcome comes as XTYP_XACT_COMPLETE. Null means failure in both cases.
    DWORD result = 0;
    return DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command)), size,
                                conversation, nullptr, CF_TEXT, XTYP_EXECUTE, timeout, &result);
}

// Asynchronous; the library copies the bytes.
HDDEDATA Poke(HCONV conversation, HSZ item, const char* data, DWORD size)
{
    DWORD result = 0;
    return DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(data)), size,
                                conversation, item, CF_TEXT, XTYP_POKE, TIMEOUT_ASYNC, &result);
}

}  // namespace

Samples DdeExecuteLatency(int count)
{
    Samples samples;
    Client client;
    HCONV conversation = client.connect();
    if (conversation == nullptr)
        return samples;
    // Unmeasured warm-up of a tenth: for a count of 2000, 200 executes run before the first
    // sample.
    for (int i = 0; i < count / 10; ++i)
        Execute(conversation, kFrame, sizeof kFrame, 5000);
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t start = MonotonicNs();
        if (Execute(conversation, kFrame, sizeof kFrame, 5000) == nullptr)
            break;
        samples.push_back(MonotonicNs() - start);
    }
    DdeDisconnect(conversation);
    return samples;
}

namespace {

// Count asynchronous transactions, at most inFlight at a time, on one conversation: sendOne
// starts the one of its number.
Throughput Flood(int count, int inFlight, const char* service, const char* topic,
                 const std::function<bool(const Client&, HCONV, std::uint64_t)>& sendOne)
{
    Client client(service ? service : kDdeService, topic ? topic : kDdeTopic);
    HCONV conversation = client.connect();
    Throughput result;
    if (conversation == nullptr)
        return result;
    // Fills the free places. With count 5 and inFlight 2 it sends 0 and 1 and stops at 2 - 0 = 2;
    // after one completion 2 - 1 leaves room, so it sends number 2. A failed send is not counted,
    // and the next completion tries the same number again.
    auto sendWhileRoom = [&] {
        while (result.sent < std::uint64_t(count)
               && result.sent - g_state.completed < std::uint64_t(inFlight)
               && sendOne(client, conversation, result.sent))
            ++result.sent;
    };
    // From here each completion refills the window from within the callback; the call below only
    // starts the first batch.
    g_state.onCompletion = sendWhileRoom;
    const std::uint64_t start = MonotonicNs();
    sendWhileRoom();
    // Both halves are needed: completed == sent alone would also hold when everything sent so far
    // has ended but the count is not yet reached.
    WaitFor(
        [&] { return g_state.completed == result.sent && result.sent == std::uint64_t(count); });
    result.seconds = double(MonotonicNs() - start) / 1e9;
    // Only acknowledged transactions count as completed, so refused ones lower perSecond() and
    // show as a difference from sent.
    result.completed = g_state.acknowledged;
    // The function refers to locals of this call, so it must be gone before they are.
    g_state.onCompletion = nullptr;
    DdeDisconnect(conversation);
    return result;
}

}  // namespace

Throughput DdeExecuteThroughput(int count, int inFlight, const char* service, const char* topic,
                                const std::vector<std::string>* frames)
{
    // With its terminating zero, as the protocol's frame is sent.
    return Flood(count, inFlight, service, topic,
                 [frames](const Client&, HCONV conversation, std::uint64_t i) {
                     // Frames are taken in turn by transaction number: with 3 frames, number 4
                     // sends frames[1]. A given list must not be empty.
                     const std::string* frame = frames ? &(*frames)[i % frames->size()] : nullptr;
                     return (frame ? Execute(conversation, frame->c_str(), DWORD(frame->size() + 1),
                                             TIMEOUT_ASYNC)
                                   : Execute(conversation, kFrame, sizeof kFrame, TIMEOUT_ASYNC))
                            != nullptr;
                 });
}

Throughput DdePokeThroughput(int count, int inFlight, const char* service, const char* topic,
                             const char* item, const std::vector<std::string>& batches)
{
    // Made at the first send, because the name needs the Client that Flood creates; later sends
    // reuse the handle.
    HSZ itemName = nullptr;
    return Flood(
        count, inFlight, service, topic,
        [item, &batches, &itemName](const Client& client, HCONV conversation, std::uint64_t i) {
            if (itemName == nullptr)
                itemName = client.name(item);
            const std::string& batch = batches[i % batches.size()];
            return Poke(conversation, itemName, batch.c_str(), DWORD(batch.size() + 1)) != nullptr;
        });
}

// One instance serves all the cycles, and a sample covers the connect and the disconnect together.
// There is no warm-up, so the first connect is among the samples.
Samples DdeConnectCycles(int count)
{
    Samples samples;
    Client client;
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t start = MonotonicNs();
        HCONV conversation = client.connect();
        if (conversation == nullptr || !DdeDisconnect(conversation))
            break;
        samples.push_back(MonotonicNs() - start);
    }
    return samples;
}

Samples DdeFirstConnectCycles(int count)
{
    Samples samples;
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // A fresh instance each time: its connect is to a service that it has not seen before.
        Client client;
        // The clock starts after the Client is built, so creating the instance and its names is
        // not measured, nor is ending it.
        const std::uint64_t start = MonotonicNs();
        HCONV conversation = client.connect();
        if (conversation == nullptr || !DdeDisconnect(conversation))
            break;
        samples.push_back(MonotonicNs() - start);
    }
    return samples;
}

Samples DdeNoticeOfServerDisconnect(QProcess& server, int count)
{
    Samples samples;
    Client client;
    for (int i = 0; i < count; ++i) {
        HCONV conversation = client.connect();
        // Read before the end command goes out, so the disconnect that it causes is sure to raise
        // the count above this value.
        const std::uint64_t seen = g_state.disconnects;
        if (conversation == nullptr
            || Execute(conversation, kEndCommand, sizeof kEndCommand, TIMEOUT_ASYNC) == nullptr
            || !WaitFor([&] { return g_state.disconnects > seen; }))
            break;
        const std::uint64_t noticed = g_state.lastDisconnectNs;
        // The line may already have been buffered by events handled in the wait above, so
        // canReadLine is asked before the pipe is polled without blocking. Each round reads one
        // line, so the server must write exactly one per end command.
        if (!WaitFor([&] { return server.canReadLine() || server.waitForReadyRead(0); }))
            break;
        const std::uint64_t ended = server.readLine().trimmed().toULongLong();
        // The two times come from different processes, so both must be read from the same clock;
        // the values are unsigned, so the notice must not precede the server's time.
        samples.push_back(noticed - ended);
    }
    return samples;
}

KillNotice DdeNoticeOfServerKilled(const QString& serverProgram, int count)
{
    KillNotice result;
    Client client;
    for (int i = 0; i < count; ++i) {
        QProcess server;
        server.start(serverProgram, {"--dde-only"});
        if (!server.waitForReadyRead(kWaitMs) || server.readLine().trimmed() != "ready")
            break;
        HCONV conversation = client.connect();
        const std::uint64_t seen = g_state.disconnects;
        // Opened while the server still runs, so the descriptor stays bound to this very process
        // even if its number is used again later.
        const int pidfd = int(syscall(SYS_pidfd_open, pid_t(server.processId()), 0));
        if (conversation == nullptr || pidfd < 0)
            break;
        const std::uint64_t killedAt = MonotonicNs();
        ::kill(pid_t(server.processId()), SIGKILL);
        // A pidfd becomes readable when its process ends. This poll handles no Qt events; the
        // WaitFor after it does.
        pollfd gone{pidfd, POLLIN, 0};
        const bool ended = poll(&gone, 1, kWaitMs) == 1;
        const std::uint64_t endedAt = MonotonicNs();
        close(pidfd);
        if (!ended || !WaitFor([&] { return g_state.disconnects > seen; }))
            break;
        result.processGone.push_back(endedAt - killedAt);
        result.notice.push_back(g_state.lastDisconnectNs - killedAt);
        // Lets QProcess collect the ended server before its object is destroyed at the end of the
        // round.
        server.waitForFinished(kWaitMs);
    }
    return result;
}

}  // namespace bench
