#pragma once
// The client side of a conversation: its connect, to a service by its name or by wildcards.

#include <optional>
#include <string>
#include <vector>

#include "dde/core/dde_instance.h"

namespace dde {

// A call of ours: no bus activation, so that a service nobody owns answers at once.
MessagePtr NewCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                   const char* member);
// The unique name that owns a bus name, asked of the bus (only its answer counts).
std::optional<std::string> OwnerOf(Instance& instance, const std::string& busName);
// A connect's arguments: the two names' spellings (a null name empty; names null: none), then
// the context.
bool AppendConnect(sd_bus_message* call, const DdeString** names, const CONVCONTEXT& context);
// The client's conversation with server at path, watched for its end; null (the server told)
// when the server has left already.
DdeConversation* AdoptConversation(Instance& instance, const std::string& service,
                                   const std::string& topic, const std::string& server,
                                   const std::string& path, const CONVCONTEXT& context);

DdeConversation* Connect(Instance& instance, DdeString* service, DdeString* topic,
                         const CONVCONTEXT& context);
// dde_wild_connect.cpp: a null service is every service on the bus but this instance's own, a
// null topic every topic that a server offers; one conversation per pair offered. A named
// service is asked of every server that registered it, or, unless everyServer, of its first.
std::vector<DdeConversation*> WildConnect(Instance& instance, DdeString* service, DdeString* topic,
                                          const CONVCONTEXT& context, bool everyServer);
// DdeConnect with a wildcard: the first conversation offered (a named service: of its first
// server); the others are ended again.
DdeConversation* ConnectFirstOffered(Instance& instance, DdeString* service, DdeString* topic,
                                     const CONVCONTEXT& context);

}  // namespace dde
