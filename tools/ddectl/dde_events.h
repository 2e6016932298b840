#pragma once
// Our protocol (docs/protocol.md) read back from the messages that a bus monitor sees, as DDE
// events: connects and their answers, executes and their answers, disconnects and who ended them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

struct sd_bus_message;

struct DdeEvent {
    std::string event;  // "connect", "connect answer", "execute", "execute answer", "disconnect"
    std::string conversation;  // "<server>/<n>"; empty for a connect before its answer
    std::string client;        // unique bus names; a connect goes to the service's well-known name
    std::string server;
    std::string service;  // folded, as on the bus; empty when not seen
    std::string topic;
    // An execute's command up to its NUL, escaped, UTF-8; its answer repeats it.
    std::optional<std::string> bytes;
    std::string byteFacts;  // "39 bytes, ended by a NUL, format 1"
    std::string answer;
    std::string endedBy;  // "client", "server", "client left", "server left"
};

class DdeEventDecoder {
public:
    using Emit = std::function<void(const DdeEvent&)>;

    // service: the folded name whose conversations alone are wanted; none for all.
    DdeEventDecoder(std::optional<std::string> service, Emit emit);
    // The unique name that owned the wanted service before the monitor began.
    void addServiceOwner(std::string owner) { m_serviceOwners.insert(std::move(owner)); }
    void take(sd_bus_message* message);

private:
    struct Conversation {
        std::string client, server, path, service, topic;
    };
    struct Call {
        bool isConnect;
        Conversation conversation;         // for a connect: the client, the service and the topic
        std::optional<std::string> bytes;  // an execute's, repeated with its answer
        std::string byteFacts;
    };
    using Key = std::pair<std::string, std::string>;  // (server, path)

    void call(sd_bus_message* message);
    void answer(sd_bus_message* message);
    void nameOwnerChanged(sd_bus_message* message);
    void ended(const Key& key, const std::string& client, const std::string& by);
    Conversation conversationOf(const std::string& server, const std::string& path,
                                const std::string& client);
    bool wanted(const Conversation& conversation) const;
    DdeEvent eventOf(const Conversation& conversation, std::string name) const;

    std::optional<std::string> m_service;
    Emit m_emit;
    std::set<std::string> m_serviceOwners;
    std::map<Key, Conversation> m_conversations;
    std::map<std::pair<std::string, std::uint64_t>, Call> m_calls;  // (caller, serial)
};
