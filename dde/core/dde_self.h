#pragma once
// A conversation of an instance with its own service. One instance is one bus connection, which
// cannot call itself: both sides are made here, and the client side's transactions call the
// server side's callback directly.

#include <optional>
#include <string>
#include <vector>

#include "dde/core/dde_instance.h"

namespace dde {

// Whether the service's bus name is this instance's own: it serves it, and the bus says that it
// is the name's owner (a server registered before it would be called instead).
bool IsOwnService(Instance& instance, const std::string& busName);
// XTYP_CONNECT with dwData2 1, unless CBF_FAIL_SELFCONNECTIONS refuses it; the client side, or
// null with the instance's error set.
DdeConversation* ConnectSelf(Instance& instance, DdeString* service, DdeString* topic,
                             const CONVCONTEXT& context);

// What the server side answered a transaction: its status word, and a request's data.
struct SelfAnswer {
    UINT status = 0;
    std::vector<BYTE> bytes;
    UINT format = 0;
};
// An execute, request or poke given to the server side's callback now. The thread cannot wait
// for itself: while that side is blocked, or one of its callbacks runs, or it answers CBR_BLOCK,
// the answer is busy. Nothing when the conversation has ended.
std::optional<SelfAnswer> ServeSelf(DdeConversation& client, UINT type, DdeString* item,
                                    UINT format, const std::vector<BYTE>& bytes);

}  // namespace dde
