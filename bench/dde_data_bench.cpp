// Request, poke and advise through our DDE library between two processes on a private session
// bus, each beside plain sd-bus carrying the same bytes in the same run:
//   request, poke  a synchronous transaction of 40 bytes, against a plain sd-bus call of the same
//                  arguments and answer;
//   advise         from the server's DdePostAdvise to the client's XTYP_ADVDATA, against a
//                  plain unicast signal of AdviseData's arguments from its send to its handler,
//                  each triggered by an asynchronous call that is answered after the signal;
//   fan-out        one DdePostAdvise to 100 linked clients, each an instance with its own bus
//                  connection, until the last has its data, against 100 plain unicast signals
//                  to 100 connections.
// The receivers of advise and fan-out run on this thread's Qt event loop, ours as the library's
// own watcher and the plain ones through a QSocketNotifier each. Ten rounds that take turns.
// Usage: dde_data_bench [--quick]   (--quick: a tenth of the counts, for a smoke run)

#include <systemd/sd-bus.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bench/dde_bench_protocol.h"
#include "bench/dde_bench_serving.h"
#include "bench/dde_data_bench_protocol.h"
#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "private_session.h"

namespace {

using namespace bench::data;
using Samples = std::vector<std::uint64_t>;

constexpr int kRounds = 10;
constexpr int kFanOut = 100;
constexpr DWORD kTimeoutMs = 10000;
// The item of the request and poke, ours and plain.
constexpr char kPlainItem[] = "item";

// What the advise receivers saw: how many have their data, and when the last got it.
struct Arrivals {
    int count = 0;
    std::uint64_t stamp = 0;
    std::uint64_t lastNs = 0;
    void note(const void* data)
    {
        ++count;
        stamp = StampOf(data);
        lastNs = bench::MonotonicNs();
    }
};
Arrivals g_arrivals;

HDDEDATA OnDde(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_ADVDATA) {
        DWORD size = 0;
        if (const BYTE* bytes = DdeAccessData(data, &size); bytes != nullptr && size == kDataBytes)
            g_arrivals.note(bytes);
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    }
    return nullptr;
}

// One DDE client instance with a conversation, and a link on item when given.
class DdeParty {
public:
    explicit DdeParty(const char* link = nullptr)
    {
        if (DdeInitializeA(&m_instance, OnDde, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
            return;
        m_loop.emplace(m_instance);
        HSZ service = DdeCreateStringHandleA(m_instance, kDdeService, CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(m_instance, kDdeTopic, CP_WINANSI);
        m_conversation = DdeConnect(m_instance, service, topic, nullptr);
        if (link != nullptr && m_conversation != nullptr
            && !transact(XTYP_ADVSTART, item(link), nullptr, 0, kTimeoutMs))
            m_conversation = nullptr;
    }
    ~DdeParty() { DdeUninitialize(m_instance); }
    DdeParty(const DdeParty&) = delete;
    DdeParty& operator=(const DdeParty&) = delete;

    bool isUp() const { return m_conversation != nullptr; }
    HSZ item(const char* name) { return DdeCreateStringHandleA(m_instance, name, CP_WINANSI); }
    HDDEDATA transact(UINT type, HSZ item, const char* data, DWORD size, DWORD timeout)
    {
        DWORD result = 0;
        return DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(data)), size,
                                    m_conversation, item, CF_TEXT, type, timeout, &result);
    }

private:
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
    HCONV m_conversation = nullptr;
};

// Reads all that our AdviseData carries: item, format, data, and whether it has data.
int OnTick(sd_bus_message* signal, void*, sd_bus_error*)
{
    const void* item = nullptr;
    std::size_t itemSize = 0;
    unsigned format = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    int hasData = 0;
    if (sd_bus_message_read_array(signal, 'y', &item, &itemSize) >= 0
        && sd_bus_message_read(signal, "u", &format) >= 0
        && sd_bus_message_read_array(signal, 'y', &bytes, &size) >= 0
        && sd_bus_message_read(signal, "b", &hasData) >= 0 && hasData && size == kDataBytes)
        g_arrivals.note(bytes);
    return 1;
}

// A plain sd-bus connection, served from the Qt loop as our library serves an instance's.
class PlainParty {
public:
    explicit PlainParty(const char* subscription = nullptr)
    {
        if (sd_bus_open_user(&m_bus) < 0)
            return;
        sd_bus_match_signal(m_bus, nullptr, nullptr, kPlainPath, kPlainInterface, "Tick", OnTick,
                            nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(sd_bus_get_fd(m_bus), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { process(); });
        m_up = subscription == nullptr || call("Subscribe", "s", subscription);
    }
    ~PlainParty()
    {
        m_notifier.reset();
        sd_bus_flush_close_unref(m_bus);
    }
    PlainParty(const PlainParty&) = delete;
    PlainParty& operator=(const PlainParty&) = delete;

    bool isUp() const { return m_bus != nullptr && m_up; }
    sd_bus* bus() const { return m_bus; }
    bool call(const char* member, const char* signature, const char* item)
    {
        sd_bus_message* reply = nullptr;
        const bool done = sd_bus_call_method(m_bus, kPlainService, kPlainPath, kPlainInterface,
                                             member, nullptr, &reply, signature, item)
                          >= 0;
        sd_bus_message_unref(reply);
        process();
        return done;
    }
    // Sent, not awaited: its answer is read from the loop. Answered, as our poke that posts is:
    // without a reply handler sd-bus would ask for no answer, and the server would send none.
    bool post(const char* item)
    {
        sd_bus_message* call = nullptr;
        sd_bus_message_new_method_call(m_bus, &call, kPlainService, kPlainPath, kPlainInterface,
                                       "Post");
        sd_bus_message_append(call, "s", item);
        const auto answered = [](sd_bus_message*, void*, sd_bus_error*) { return 1; };
        const bool sent = sd_bus_call_async(m_bus, nullptr, call, answered, nullptr, 0) >= 0;
        sd_bus_message_unref(call);
        return sent;
    }

private:
    void process()
    {
        while (sd_bus_process(m_bus, nullptr) > 0) { }
    }

    sd_bus* m_bus = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_up = false;
};

std::uint64_t Timed(const std::function<bool()>& operation)
{
    const std::uint64_t start = bench::MonotonicNs();
    return operation() ? bench::MonotonicNs() - start : 0;
}

bool PlainRequest(sd_bus* bus)
{
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    const void* bytes = nullptr;
    std::size_t size = 0;
    unsigned status = 0;
    unsigned format = 0;
    sd_bus_message_new_method_call(bus, &call, kPlainService, kPlainPath, kPlainInterface,
                                   "Request");
    sd_bus_message_append_array(call, 'y', kPlainItem, std::strlen(kPlainItem));
    sd_bus_message_append(call, "u", CF_TEXT);
    const bool done = sd_bus_call(bus, call, 0, nullptr, &reply) >= 0
                      && sd_bus_message_read(reply, "u", &status) >= 0
                      && sd_bus_message_read_array(reply, 'y', &bytes, &size) >= 0
                      && sd_bus_message_read(reply, "u", &format) >= 0 && size == kDataBytes;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return done;
}

bool PlainPoke(sd_bus* bus)
{
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_call(bus, &call, kPlainService, kPlainPath, kPlainInterface, "Poke");
    sd_bus_message_append_array(call, 'y', kPlainItem, std::strlen(kPlainItem));
    sd_bus_message_append_array(call, 'y', kFrame, kDataBytes);
    sd_bus_message_append(call, "u", CF_TEXT);
    const bool done = sd_bus_call(bus, call, 0, nullptr, &reply) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return done;
}

bool DdeRequest(DdeParty& party, HSZ item)
{
    HDDEDATA data = party.transact(XTYP_REQUEST, item, nullptr, 0, kTimeoutMs);
    const bool done = data != nullptr && DdeGetData(data, nullptr, 0, 0) == kDataBytes;
    DdeFreeDataHandle(data);
    return done;
}

// From the post's stamp to the last receiver's callback, once every receiver has its data.
std::uint64_t Delivered(int receivers, const std::function<bool()>& post)
{
    g_arrivals = {};
    if (!post())
        return 0;
    while (g_arrivals.count < receivers)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return g_arrivals.lastNs - g_arrivals.stamp;
}

struct Summary {
    double medianUs = 0;
    double p99Us = 0;
};

Summary Summarise(Samples samples)
{
    std::erase(samples, 0);
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {double(samples[samples.size() / 2]) / 1000.0,
            double(samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]) / 1000.0};
}

void PrintPair(const char* name, const Samples& ours, const Samples& plain, double goal)
{
    const Summary o = Summarise(ours);
    const Summary p = Summarise(plain);
    const double ratio = p.medianUs > 0 ? o.medianUs / p.medianUs : 0;
    std::printf("%-34s %10.1f %10.1f %10.1f %10.1f %8.2f  goal <= %.1f: %s\n", name, o.medianUs,
                o.p99Us, p.medianUs, p.p99Us, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int scale = argc > 1 && std::strcmp(argv[1], "--quick") == 0 ? 10 : 1;
    const int latencyCount = 20000 / scale / kRounds;
    const int fanCount = 500 / scale / kRounds;

    PrivateBus bus;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationDirPath() + "/dde_data_bench_server");
    if (!bus.isRunning() || !bench::WaitForReady(server)) {
        std::fprintf(stderr, "dde_data_bench: no private bus, or its server did not start\n");
        return 1;
    }
    DdeParty dde(kTickItem);
    PlainParty plain(kTickItem);
    if (!dde.isUp() || !plain.isUp()) {
        std::fprintf(stderr, "dde_data_bench: a client could not connect or link\n");
        return 1;
    }
    HSZ item = dde.item(kPlainItem);
    HSZ post = dde.item("post");
    HSZ fan = dde.item(kFanItem);
    const auto ddePost = [&](HSZ which) {
        return [&dde, which] {
            return dde.transact(XTYP_POKE, which, kFrame, kDataBytes, TIMEOUT_ASYNC) != nullptr;
        };
    };

    Samples ddeRequests, plainRequests, ddePokes, plainPokes, ddeAdvises, plainAdvises, ddeFans,
        plainFans;
    std::vector<std::function<void()>> runs = {
        [&] {
            for (int i = 0; i < latencyCount; ++i)
                ddeRequests.push_back(Timed([&] { return DdeRequest(dde, item); }));
        },
        [&] {
            for (int i = 0; i < latencyCount; ++i)
                plainRequests.push_back(Timed([&] { return PlainRequest(plain.bus()); }));
        },
        [&] {
            for (int i = 0; i < latencyCount; ++i)
                ddePokes.push_back(Timed(
                    [&] { return dde.transact(XTYP_POKE, item, kFrame, kDataBytes, kTimeoutMs); }));
        },
        [&] {
            for (int i = 0; i < latencyCount; ++i)
                plainPokes.push_back(Timed([&] { return PlainPoke(plain.bus()); }));
        },
        [&] {
            for (int i = 0; i < latencyCount; ++i)
                ddeAdvises.push_back(Delivered(1, ddePost(post)));
        },
        [&] {
            for (int i = 0; i < latencyCount; ++i)
                plainAdvises.push_back(Delivered(1, [&] { return plain.post(kTickItem); }));
        },
    };
    const auto takeTurns = [&runs] {
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t i = 0; i < runs.size(); ++i)
                runs[(i + std::size_t(round)) % runs.size()]();
        }
    };
    takeTurns();

    // Made only now: a synchronous call of an instance serves every instance of its thread
    // while it waits, and 100 more would weigh on the figures above.
    std::vector<std::unique_ptr<DdeParty>> ddeFan;
    std::vector<std::unique_ptr<PlainParty>> plainFan;
    for (int i = 0; i < kFanOut; ++i) {
        ddeFan.push_back(std::make_unique<DdeParty>(kFanItem));
        plainFan.push_back(std::make_unique<PlainParty>(kFanItem));
        if (!ddeFan.back()->isUp() || !plainFan.back()->isUp()) {
            std::fprintf(stderr, "dde_data_bench: a client of the fan-out could not link\n");
            return 1;
        }
    }
    runs = {
        [&] {
            for (int i = 0; i < fanCount; ++i)
                ddeFans.push_back(Delivered(kFanOut, ddePost(fan)));
        },
        [&] {
            for (int i = 0; i < fanCount; ++i)
                plainFans.push_back(Delivered(kFanOut, [&] { return plain.post(kFanItem); }));
        },
    };
    takeTurns();

    std::printf("\nData transactions and advise loops, 40 bytes (ratio: ours to plain sd-bus, "
                "medians)\n%-34s %10s %10s %10s %10s %8s\n",
                "", "ours med", "ours p99", "plain med", "plain p99", "ratio");
    PrintPair("request (synchronous), us", ddeRequests, plainRequests, 1.2);
    PrintPair("poke (synchronous), us", ddePokes, plainPokes, 1.2);
    PrintPair("advise, post to callback, us", ddeAdvises, plainAdvises, 1.2);
    PrintPair("fan-out to 100, post to last, us", ddeFans, plainFans, 1.5);
    const bool lost = std::count(ddeRequests.begin(), ddeRequests.end(), 0)
                      + std::count(ddePokes.begin(), ddePokes.end(), 0)
                      + std::count(plainRequests.begin(), plainRequests.end(), 0)
                      + std::count(plainPokes.begin(), plainPokes.end(), 0);
    if (lost)
        std::fprintf(stderr, "dde_data_bench: some transactions failed\n");
    server.kill();
    server.waitForFinished();
    return lost ? 1 : 0;
}
