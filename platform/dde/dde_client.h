#pragma once
// The client side of a conversation: connect and execute.

#include "platform/dde/dde_instance.h"

namespace dde {

HCONV Connect(Instance& instance, HSZ service, HSZ topic, const CONVCONTEXT& context);
// What a failed call means for a transaction: DMLERR_SERVER_DIED or DMLERR_NOTPROCESSED.
UINT StatusOf(const sd_bus_error* error);
// A call to a peer of ours, without bus activation.
MessagePtr NewCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                   const char* member);
// The reply of an asynchronous transaction: only its server's counts, a forged one is passed over.
int OnExecuteReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
HDDEDATA Execute(DdeConversation& conversation, const std::vector<BYTE>& command, UINT format,
                 DWORD timeout, DWORD* result);

}  // namespace dde
