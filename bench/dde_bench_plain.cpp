// The baselines: the same 40 bytes and answer as one DDE execute, without our library.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstring>

#include "bench/dde_bench_clients.h"
#include "bench/dde_bench_protocol.h"

namespace bench {

namespace {

// Times the same frame sent without the DDE library, as sd-bus calls, QtDBus calls and a
// Unix-socket exchange. NewExecute builds the message for both sd-bus measurements: CallOnce waits
// for its reply, while SendAsync and OnAsyncReply keep a window of calls open through a shared
// AsyncRun. The latency functions make a tenth of the calls unmeasured, then take samples until
// the count is reached or a call fails. Without a connection the result is empty.
constexpr unsigned kTextFormat = 1;

// Gives a new message with the signature "ayu", or null. The caller owns the reference and must
// drop it. Each call needs its own message, as sending seals it.
sd_bus_message* NewExecute(sd_bus* bus)
{
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, kPlainService, kPlainPath, kPlainInterface,
                                       "Execute")
        < 0)
        return nullptr;
    sd_bus_message_append_array(call, 'y', kFrame, sizeof kFrame);
    sd_bus_message_append(call, "u", kTextFormat);
    return call;
}

// The status is read to check that the reply has the expected form; its value is not judged. Both
// unrefs accept null, so every failure takes the same way out.
bool CallOnce(sd_bus* bus)
{
    sd_bus_message* call = NewExecute(bus);
    sd_bus_message* reply = nullptr;
    unsigned status = 0;
    const bool ok = call != nullptr && sd_bus_call(bus, call, 0, nullptr, &reply) >= 0
                    && sd_bus_message_read(reply, "u", &status) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return ok;
}

// sent only grows, while open falls with each reply. The object's address travels as userdata, so
// it must outlive the replies.
struct AsyncRun {
    sd_bus* bus;
    int count;
    int inFlight;
    int sent = 0;
    int open = 0;
    Throughput result;
};

int OnAsyncReply(sd_bus_message* reply, void* userdata, sd_bus_error*);

bool SendAsync(AsyncRun& run)
{
    sd_bus_message* call = NewExecute(run.bus);
    const bool ok =
        call != nullptr && sd_bus_call_async(run.bus, nullptr, call, OnAsyncReply, &run, 0) >= 0;
    // The bus holds its own reference to a queued message, so this one can go at once.
    sd_bus_message_unref(call);
    if (ok) {
        ++run.sent;
        ++run.open;
    }
    return ok;
}

int OnAsyncReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto& run = *static_cast<AsyncRun*>(userdata);
    // An error reply also frees its place, though only a readable status counts as completed. With
    // 1000 in flight, a reply takes open to 999 and the loop below sends one more; once sent
    // reaches count, open drains to 0.
    --run.open;
    unsigned status = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr)
        && sd_bus_message_read(reply, "u", &status) >= 0)
        ++run.result.completed;
    while (run.sent < run.count && run.open < run.inFlight && SendAsync(run)) { }
    return 1;
}

}  // namespace

Samples PlainSdBusLatency(int count)
{
    Samples samples;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return samples;
    for (int i = 0; i < count / 10; ++i)
        CallOnce(bus);
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t start = MonotonicNs();
        if (!CallOnce(bus))
            break;
        samples.push_back(MonotonicNs() - start);
    }
    sd_bus_flush_close_unref(bus);
    return samples;
}

Throughput PlainSdBusThroughput(int count, int inFlight)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return {};
    AsyncRun run{bus, count, inFlight, 0, 0, {}};
    const std::uint64_t start = MonotonicNs();
    while (run.sent < count && run.open < inFlight && SendAsync(run)) { }
    while (run.open > 0) {
        // A positive result means that work was done and more may be queued, so the loop waits
        // only after a 0.
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0 || (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0))
            break;
    }
    run.result.seconds = double(MonotonicNs() - start) / 1e9;
    run.result.sent = std::uint64_t(run.sent);
    sd_bus_flush_close_unref(bus);
    return run.result;
}

Samples QtDBusLatency(int count)
{
    Samples samples;
    // This connection is shared by the whole process, so it is not closed here.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The explicit size keeps the frame's terminating zero, which a plain C string conversion
    // would drop.
    const QByteArray command(kFrame, sizeof kFrame);
    auto callOnce = [&] {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPlainService, kPlainPath, kPlainInterface, "Execute");
        call << command << kTextFormat;
        // An error reply or a timeout has another type and counts as failure.
        return bus.call(call).type() == QDBusMessage::ReplyMessage;
    };
    for (int i = 0; i < count / 10; ++i)
        callOnce();
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t start = MonotonicNs();
        if (!callOnce())
            break;
        samples.push_back(MonotonicNs() - start);
    }
    return samples;
}

Samples SocketLatency(const std::string& path, int count)
{
    Samples samples;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and its last byte is left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return samples;
    char reply[4];
    // A stream socket keeps no message bounds, so both sides go by fixed sizes: the whole frame
    // out, four bytes back.
    auto pingOnce = [&] {
        return WriteFully(fd, kFrame, sizeof kFrame) && ReadFully(fd, reply, sizeof reply);
    };
    for (int i = 0; i < count / 10; ++i)
        pingOnce();
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t start = MonotonicNs();
        if (!pingOnce())
            break;
        samples.push_back(MonotonicNs() - start);
    }
    close(fd);
    return samples;
}

}  // namespace bench
