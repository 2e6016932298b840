#include "tools/ddectl/monitor.h"

#include "platform/dde/dde_names.h"
#include "platform/dde/sd_bus_handles.h"
#include "platform/process/exit_on_signals.h"
#include "tools/common/client_session.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/wire_text.h"
#include "tools/ddectl/bus_watcher.h"
#include "tools/ddectl/dde_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

QJsonValue OrNull(const std::string& value)
{
    return value.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(value));
}

QJsonValue PairsOf(const DdeEvent& event)
{
    if (!event.pairs)
        return QJsonValue(QJsonValue::Null);
    QJsonArray pairs;
    for (const DdeEvent::Pair& pair : *event.pairs)
        pairs.append(QJsonObject{{"service", QString::fromStdString(pair.service)},
                                 {"topic", QString::fromStdString(pair.topic)},
                                 {"conversation", QString::fromStdString(pair.conversation)}});
    return pairs;
}

void PrintEvent(const DdeEvent& event, bool json)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (json) {
        PrintJsonLine(QJsonObject{
            {"time", now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs)},
            {"conversation", OrNull(event.conversation)},
            {"client", OrNull(event.client)},
            {"server", OrNull(event.server)},
            {"service", OrNull(event.service)},
            {"topic", OrNull(event.topic)},
            {"event", QString::fromStdString(event.event)},
            {"item", event.item ? QJsonValue(QString::fromStdString(*event.item))
                                : QJsonValue(QJsonValue::Null)},
            {"format",
             event.format ? QJsonValue(qint64(*event.format)) : QJsonValue(QJsonValue::Null)},
            {"bytes", event.bytes ? QJsonValue(QString::fromStdString(*event.bytes))
                                  : QJsonValue(QJsonValue::Null)},
            {"answer", OrNull(event.answer)},
            {"ended_by", OrNull(event.endedBy)},
            {"pairs", PairsOf(event)},
        });
        return;
    }
    std::string line = now.toString("HH:mm:ss.zzz").toStdString() + " "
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
                QCoreApplication::exit(exitCode);
                return;
            }
            if (processed == 0)
                break;
        }
        watcher->rearm();
    });
    // Interrupting is how a monitor is meant to end: a success.
    const ExitOnSignals exitOnSignals([](int) { QCoreApplication::exit(0); });
    // As busctl monitor says it: a script may wait for this line before it starts the traffic.
    PrintError("monitoring the session bus; SIGINT or SIGTERM ends");
    QCoreApplication::exec();
    return exitCode;
}
