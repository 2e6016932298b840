#pragma once
// The server side of request, poke and advise loops: the handlers of a conversation's calls,
// and DdePostAdvise.

#include "platform/dde/dde_instance.h"

namespace dde {

// The most bytes that a request, a poke or an advise carries, the longest item, and how many
// links one conversation may hold.
inline constexpr std::size_t kMaxDataBytes = 64 * 1024;
inline constexpr std::size_t kMaxItemLength = 255;
inline constexpr std::size_t kMaxLinksPerConversation = 64;

// The status word of an execute's or poke's callback answer: DDE_FACK, DDE_FBUSY or 0, with
// the answer's DDE_FAPPSTATUS bits.
UINT StatusOfAnswer(HDDEDATA answer);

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
