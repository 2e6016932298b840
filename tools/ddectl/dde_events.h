#pragma once
// Our protocol (docs/protocol.md) read back from the messages that a bus monitor sees, as DDE
// events: connects and wildcard connects, each transaction and advise update, their answers,
// disconnects and who ended them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sd_bus_message;

struct DdeEvent {
    // "connect", "wild connect", "execute", "request", "poke", "advise start", "advise stop",
    // each also with " answer"; "advise data", "disconnect".
    std::string event;
    std::string conversation;  // "<server>/<n>"; empty for a connect before its answer
    std::string client;        // unique bus names; a connect goes to the service's well-known name
    std::string server;
    std::string service;              // folded, as on the bus; empty when not seen
    std::string topic;                // empty also for a wild connect to any topic
    std::optional<std::string> item;  // UTF-8, of a data transaction or an advise update
    std::optional<std::uint32_t> format;
    // Data up to its NUL, escaped, UTF-8: an execute's and a poke's (repeated by their answers),
    // a request's answer's, an advise update's; none for a warm link's update.
    std::optional<std::string> bytes;
    std::string facts;  // "39 bytes, ended by a NUL, format 1", "format 1, warm link"
    std::string answer;
    std::string endedBy;  // "client", "server", "client left", "server left"
    struct Pair {
        std::string service, topic, conversation;  // as the server spelt them, UTF-8
    };
    std::optional<std::vector<Pair>> pairs;  // a wild connect's answer's
};

class DdeEventDecoder {
public:
    using Emit = std::function<void(const DdeEvent&)>;
    struct Kind;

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
        const Kind* kind = nullptr;
        Conversation conversation;  // for a connect: the client, the service and the topic
        DdeEvent event;             // what its answer repeats
    };
    using Key = std::pair<std::string, std::string>;  // (server, path)

    void call(sd_bus_message* message);
    void answer(sd_bus_message* message);
    void connectAnswer(const Call& call, sd_bus_message* message, bool failed);
    void wildConnectAnswer(const Call& call, sd_bus_message* message, bool failed);
    void adviseData(sd_bus_message* message);
    void nameOwnerChanged(sd_bus_message* message);
    void ended(const Key& key, const std::string& client, const std::string& by);
    Key keyOf(const std::string& server, const std::string& path) const;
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
