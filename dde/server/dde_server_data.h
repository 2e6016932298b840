#pragma once
// The server side of request, poke and advise loops: the handlers of a conversation's calls,
// and DdePostAdvise.

#include <optional>
#include <vector>

#include "dde/core/dde_bounds.h"
#include "dde/core/dde_instance.h"

namespace dde {

// The bytes of a data handle that a callback returned, which the library frees unless it is
// the application's. Nothing for a handle that is not this instance's, or is too large.
std::optional<std::vector<BYTE>> TakeAnswer(Instance& instance, HDDEDATA answer, UINT* format);

// Requests on a conversation come only from the client that opened it; otherwise error is set.
bool FromItsClient(const DdeConversation& conversation, sd_bus_message* call, sd_bus_error* error);
// Negative, with the error set, for a call from another client than the conversation's.
int Admit(const DdeConversation& conversation, sd_bus_message* call, sd_bus_error* error);

// Each checks its call, then delivers it to the server's callback and answers it, or holds it
// while the conversation is blocked.
int OnRequest(sd_bus_message* call, void* userdata, sd_bus_error* error);
int OnPoke(sd_bus_message* call, void* userdata, sd_bus_error* error);
int OnAdviseStart(sd_bus_message* call, void* userdata, sd_bus_error* error);
int OnAdviseStop(sd_bus_message* call, void* userdata, sd_bus_error* error);

// A null topic or item matches every one.
void PostAdvise(Instance& instance, const DdeString* topic, const DdeString* item);

}  // namespace dde
