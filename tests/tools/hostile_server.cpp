// A server that is no DDE library, as a hostile peer may be: it owns service "Hostile" and answers
// a wildcard connect with a topic of control bytes, one entry whose topic passes 255 bytes, and a
// plain topic after it. A connect to any topic is accepted, and the conversation's every execute,
// request and poke is refused for its size (LimitsExceeded), as a server of smaller bounds than
// ours would. Prints "ready".

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/bus/sd_bus_handles.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <string>

namespace {

namespace protocol = dde::protocol;

const std::string kOffered[] = {"Esc\x1b]0;title\x07 \x9d", std::string(300, 'L'), "Plain"};

int AppendBytes(sd_bus_message* reply, const std::string& bytes)
{
    return sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
}

int OnWildConnect(sd_bus_message* call, void*, sd_bus_error*)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_return(call, &raw) < 0)
        return -1;
    const dde::MessagePtr reply(raw);
    int r = sd_bus_message_open_container(raw, 'a', "(ayayo)");
    int number = 0;
    for (const std::string& topic : kOffered) {
        const std::string path = "/org/velmo/Dde/Conversation/" + std::to_string(++number);
        if (r >= 0)
            r = sd_bus_message_open_container(raw, 'r', "ayayo");
        if (r >= 0)
            r = AppendBytes(raw, "Hostile");
        if (r >= 0)
            r = AppendBytes(raw, topic);
        if (r >= 0)
            r = sd_bus_message_append(raw, "o", path.c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(raw);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(raw);
    return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

constexpr const char* kConversationPath = "/org/velmo/Dde/Conversation/1";

int OnConnect(sd_bus_message* call, void*, sd_bus_error*)
{
    return sd_bus_reply_method_return(call, "o", kConversationPath);
}

int OnTooLong(sd_bus_message*, void*, sd_bus_error* error)
{
    return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "this server holds less");
}

int OnDisconnect(sd_bus_message* call, void*, sd_bus_error*)
{
    return sd_bus_reply_method_return(call, "");
}

// At the topic root and every topic's path below it.
const sd_bus_vtable kTopicVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD(protocol::kWildConnect.name, protocol::kWildConnect.in,
                  protocol::kWildConnect.out, OnWildConnect, 0),
    SD_BUS_METHOD(protocol::kConnect.name, protocol::kConnect.in, protocol::kConnect.out, OnConnect,
                  0),
    SD_BUS_METHOD(protocol::kConnectNamed.name, protocol::kConnectNamed.in,
                  protocol::kConnectNamed.out, OnConnect, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kConversationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD(protocol::kExecute.name, protocol::kExecute.in, protocol::kExecute.out, OnTooLong,
                  0),
    SD_BUS_METHOD(protocol::kRequest.name, protocol::kRequest.in, protocol::kRequest.out, OnTooLong,
                  0),
    SD_BUS_METHOD(protocol::kPoke.name, protocol::kPoke.in, protocol::kPoke.out, OnTooLong, 0),
    SD_BUS_METHOD(protocol::kDisconnect.name, protocol::kDisconnect.in, protocol::kDisconnect.out,
                  OnDisconnect, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main()
{
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return 1;
    const dde::BusPtr bus(raw);
    const std::string topicRoot(dde::kTopicRoot);
    if (sd_bus_add_fallback_vtable(raw, nullptr, topicRoot.c_str(), protocol::kTopicInterface,
                                   kTopicVtable, nullptr, nullptr)
            < 0
        || sd_bus_add_object_vtable(raw, nullptr, kConversationPath,
                                    protocol::kConversationInterface, kConversationVtable, nullptr)
               < 0
        || sd_bus_request_name(raw, dde::ServiceBusName(dde::FoldCase("Hostile"))->c_str(), 0) < 0)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        const int processed = sd_bus_process(raw, nullptr);
        if (processed < 0)
            return 1;
        if (processed == 0 && sd_bus_wait(raw, UINT64_MAX) < 0)
            return 1;
    }
}
