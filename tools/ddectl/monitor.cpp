#include "tools/ddectl/monitor.h"

#include "dde/bus/dde_names.h"
#include "dde/bus/sd_bus_handles.h"
#include "tools/common/client_session.h"
#include "tools/common/end_on_signals.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/tool_loop.h"
#include "tools/common/wire_text.h"
#include "tools/ddectl/bus_watcher.h"
#include "tools/ddectl/dde_events.h"

#include <nlohmann/json.hpp>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Everything of our protocol, and the bus's notices of names that come and go; replies carry
// no interface, so all of them come and those to calls not ours are dropped.
const char* const kRules[] = {
    "type='method_call',interface='org.velmo.Dde.Topic'",
    "type='method_call',interface='org.velmo.Dde.Conversation'",
    "type='signal',interface='org.velmo.Dde.Conversation'",
    "type='method_return'",
    "type='error'",
    ("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
     "member='NameOwnerChanged'"),
};

nlohmann::json OrNull(const std::string& value)
{
    return value.empty() ? nlohmann::json(nullptr) : nlohmann::json(value);
}

template<typename Value> nlohmann::json OrNull(const std::optional<Value>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json PairsOf(const DdeEvent& event)
{
    if (!event.pairs)
        return nullptr;
    nlohmann::json pairs = nlohmann::json::array();
    for (const DdeEvent::Pair& pair : *event.pairs)
        pairs.push_back({{"service", pair.service},
                         {"topic", pair.topic},
                         {"conversation", pair.conversation}});
    return pairs;
}

// The local time now: its date and time to the second, and the milliseconds.
struct LocalNow {
    std::tm time{};
    int milliseconds = 0;
};

LocalNow Now()
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(now));
    LocalNow local;
    local.milliseconds = int((now.time_since_epoch() % 1000).count());
    localtime_r(&seconds, &local.time);
    return local;
}

// 12:34:56.789
std::string ClockText(const LocalNow& now)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", now.time.tm_hour, now.time.tm_min,
                  now.time.tm_sec, now.milliseconds);
    return text;
}

// 2024-05-01T12:34:56.789+02:00, or ...789Z where local time is UTC.
std::string IsoText(const LocalNow& now)
{
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &now.time);
    const long offset = now.time.tm_gmtoff;
    char zone[32] = "Z";
    if (offset != 0)
        std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                      std::labs(offset) / 3600, std::labs(offset) / 60 % 60);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%s", date, now.milliseconds, zone);
    return text;
}

void PrintEvent(const DdeEvent& event, bool json)
{
    const LocalNow now = Now();
    if (json) {
        PrintJsonLine({
            {"time", IsoText(now)},
            {"conversation", OrNull(event.conversation)},
            {"client", OrNull(event.client)},
            {"server", OrNull(event.server)},
            {"service", OrNull(event.service)},
            {"topic", OrNull(event.topic)},
            {"event", event.event},
            {"item", OrNull(event.item)},
            {"format", OrNull(event.format)},
            {"bytes", OrNull(event.bytes)},
            {"answer", OrNull(event.answer)},
            {"ended_by", OrNull(event.endedBy)},
            {"pairs", PairsOf(event)},
        });
        return;
    }
    std::string line = ClockText(now) + " "
                       + (event.conversation.empty() ? "-" : event.conversation) + " "
                       + event.client + " -> " + event.server + " " + event.event;
    if (event.event == "connect")
        line += " service " + event.service + " topic " + event.topic;
    if (event.event == "wild connect")
        line += " service " + event.service
                + (event.topic.empty() ? " any topic" : " topic " + event.topic);
    if (event.item)
        line += " item " + *event.item;
    if (!event.answer.empty())
        line += ": " + event.answer;
    if (!event.endedBy.empty())
        line += " by the " + event.endedBy;
    for (std::size_t i = 0; event.pairs && i < event.pairs->size(); ++i) {
        const DdeEvent::Pair& pair = (*event.pairs)[i];
        line +=
            (i == 0 ? ": " : ", ") + pair.service + " " + pair.topic + " as " + pair.conversation;
    }
    // The peer's names, item and reason escaped here, its bytes already.
    line = EscapedUtf8(line);
    if (event.bytes)
        line += " (" + event.facts + "): " + *event.bytes;
    else if (!event.facts.empty())
        line += " (" + event.facts + ")";
    PrintResultLine(line);
}

int BecomeMonitor(sd_bus* bus, std::string& error)
{
    dde::MessagePtr call;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.Monitoring", "BecomeMonitor")
        < 0)
        return -1;
    call.reset(raw);
    if (sd_bus_message_open_container(raw, 'a', "s") < 0)
        return -1;
    for (const char* rule : kRules) {
        if (sd_bus_message_append(raw, "s", rule) < 0)
            return -1;
    }
    if (sd_bus_message_close_container(raw) < 0 || sd_bus_message_append(raw, "u", 0u) < 0)
        return -1;
    dde::BusError failure;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call(bus, raw, 0, failure.get(), &reply);
    sd_bus_message_unref(reply);
    if (called < 0)
        error = failure.get()->message ? failure.get()->message : "the bus refused";
    return called;
}

// The unique name behind a well-known one, or nothing when nobody owns it or the question fails.
// That doesn't stop the monitor: a program that takes the name later is announced by
// NameOwnerChanged, which kRules asks for.
std::optional<std::string> OwnerOf(sd_bus* bus, const std::string& busName)
{
    dde::BusError failure;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", failure.get(), &raw, "s",
                           busName.c_str())
        < 0)
        return std::nullopt;
    const dde::MessagePtr reply(raw);
    const char* owner = nullptr;
    if (sd_bus_message_read(raw, "s", &owner) < 0)
        return std::nullopt;
    // The pointer leads into the reply, so the text is copied into the result before the reply is
    // released.
    return owner;
}

// The session bus as sd_bus_open_user finds it, but in monitor mode, which sd-bus takes only
// before the connection starts: every message is then one to look at, never one to answer.
dde::BusPtr OpenMonitorBus()
{
    std::string address;
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        session != nullptr && *session != '\0') {
        address = session;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
               runtime != nullptr && *runtime != '\0') {
        address = "unix:path=";
        for (const char* byte = runtime; *byte != '\0'; ++byte) {
            if (std::isalnum(static_cast<unsigned char>(*byte))
                || std::strchr("-_/.", *byte) != nullptr) {
                address += *byte;
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(*byte));
                address += escaped;
            }
        }
        address += "/bus";
    } else {
        return nullptr;
    }
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return nullptr;
    dde::BusPtr bus(raw);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0
        || sd_bus_set_monitor(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return nullptr;
    return bus;
}

// The bus's answer to our hello, waited for timeoutMs at most, not sd-bus's 90 s: 0, or the exit
// code and its reason. A program (unixexec) that hangs up, or sends what no bus sends, which
// sd-bus stops reading, is no bus; one that says nothing has not answered.
int AwaitHello(sd_bus* bus, long timeoutMs, std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sd_bus_is_ready(bus) <= 0) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0 || sd_bus_is_open(bus) <= 0) {
            error = "no session bus";
            return exit_code::kNoBus;
        }
        if (processed > 0)
            continue;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            pollfd watched{sd_bus_get_fd(bus), POLLIN, 0};
            const bool spoke = poll(&watched, 1, 0) > 0 && watched.revents != 0;
            error = spoke ? "no session bus" : NoAnswerText(timeoutMs);
            return spoke ? exit_code::kNoBus : exit_code::kNoAnswer;
        }
        sd_bus_wait(bus, std::chrono::ceil<std::chrono::microseconds>(left).count());
    }
    return 0;
}

}  // namespace

int RunMonitor(const std::optional<std::string>& service, bool json, long timeoutMs)
{
    std::optional<std::string> folded;
    std::optional<std::string> busName;
    if (service) {
        folded = dde::FoldCase(*service);
        busName = dde::ServiceBusName(*folded);
        if (!busName) {
            PrintError("the service name is too long for the bus");
            return exit_code::kUsage;
        }
    }
    const dde::BusPtr bus = OpenMonitorBus();
    sd_bus* raw = bus.get();
    if (!bus) {
        PrintError("no session bus");
        return exit_code::kNoBus;
    }
    std::string error;
    if (const int unanswered = AwaitHello(raw, timeoutMs, error); unanswered != 0) {
        PrintError(error);
        return unanswered;
    }
    DdeEventDecoder decoder(folded, [json](const DdeEvent& event) { PrintEvent(event, json); });
    if (busName) {
        if (const std::optional<std::string> owner = OwnerOf(raw, *busName))
            decoder.addServiceOwner(*owner);
    }
    if (BecomeMonitor(raw, error) < 0) {
        PrintError("the session bus does not let us monitor it: " + error);
        return exit_code::kNoBus;
    }

    int exitCode = 0;
    std::unique_ptr<dde::BusWatcher> watcher;
    watcher = std::make_unique<dde::BusWatcher>(raw, [&] {
        for (;;) {
            sd_bus_message* message = nullptr;
            const int processed = sd_bus_process(raw, &message);
            if (message != nullptr) {
                const dde::MessagePtr owned(message);
                decoder.take(message);
            }
            if (processed < 0) {
                watcher->stop();
                PrintError("the session bus went away");
                exitCode = exit_code::kNoBus;
                EndToolLoop(exitCode);
                return;
            }
            if (processed == 0)
                break;
        }
        watcher->rearm();
    });
    // Interrupting is how a monitor is meant to end: a success.
    const EndOnSignals endOnSignals([](int) { EndToolLoop(0); });
    // As busctl monitor says it: a script may wait for this line before it starts the traffic.
    PrintError("monitoring the session bus; SIGINT or SIGTERM ends");
    RunToolLoop();
    return exitCode;
}
