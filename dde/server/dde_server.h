#pragma once
// The server side: service names and the objects that answer connects and executes.

#include <optional>
#include <string>

#include "dde/core/dde_bounds.h"
#include "dde/core/dde_instance.h"

namespace dde {

inline constexpr char kErrorRefused[] = "org.velmo.Dde.Error.Refused";
inline constexpr char kErrorTooManyConversations[] = "org.velmo.Dde.Error.TooManyConversations";

// Who asks for a conversation, with the service of the destination and the topic of the path
// (none at the topic root), as the bus names spell them: folded. At the instance's own name the
// service is the one it registered, and calledAs that name ("velmo(:1.42)").
struct ConnectTarget {
    std::string client;
    std::string service;
    std::optional<std::string> topic;
    std::string calledAs;
};
// Nothing, with error set, for a call to a name or path that this instance does not serve, or
// from a client that holds as many conversations as it may.
std::optional<ConnectTarget> ReadConnectTarget(const Instance& instance, sd_bus_message* call,
                                               sd_bus_error* error);
int ReadContext(sd_bus_message* call, CONVCONTEXT& context);
// False, with error set (when not null) to the reason, when the instance holds as many
// conversations as it may, or client as many as it may with the instance.
bool HasRoomFor(const Instance& instance, const std::string& client, sd_bus_error* error);
// A conversation with client, exported at its path; null when it could not be exported.
DdeConversation* AcceptConversation(Instance& instance, const std::string& client,
                                    DdeString* service, DdeString* topic,
                                    const CONVCONTEXT& context);
// Watches the client's departure once the conversation's reply is sent; false, the
// conversation ended again, when no watch could be made.
bool WatchClient(DdeConversation& conversation);
// XTYP_CONNECT with these spellings, then the reply and XTYP_CONNECT_CONFIRM.
int AnswerConnect(Instance& instance, sd_bus_message* call, const ConnectTarget& target,
                  const std::string& serviceSpelling, const std::string& topicSpelling,
                  const CONVCONTEXT& context, sd_bus_error* error);

// dde_server_connect.cpp: the connects that carry the client's spelling, and the wildcard.
int OnConnectNamed(sd_bus_message* call, void* userdata, sd_bus_error* error);
int OnWildConnect(sd_bus_message* call, void* userdata, sd_bus_error* error);

bool RegisterService(Instance& instance, DdeString* service);
bool UnregisterService(Instance& instance, DdeString* service);

}  // namespace dde
