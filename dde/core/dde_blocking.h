#pragma once
// A conversation's calls (server) or answers (client) go to the callback now, or wait in its held
// calls while it is disabled (EC_DISABLE, CBR_BLOCK) or one of its callbacks runs, and are
// delivered again, in order, once it is enabled or the callback has returned.

#include "dde/core/dde_instance.h"

namespace dde {

// The entry of every blockable method of a conversation, after its sender and sizes are checked.
int ServeOrHold(DdeConversation* conversation, sd_bus_message* call, HeldCalls::Handler handler,
                sd_bus_error* error);
// From inside handler: its callback answered CBR_BLOCK. The message waits first in line.
int Block(DdeConversation* conversation, sd_bus_message* call, HeldCalls::Handler handler,
          sd_bus_error* error);
// Client side: the answer to one of its transactions completes now, or waits while the
// conversation is disabled. Never refused: it answers the client's own call.
void CompleteOrHold(DdeConversation* conversation, sd_bus_message* reply,
                    HeldCalls::Handler handler);
// Delivers what the conversation holds from the event loop, unless it is blocked or has ended
// by then.
void DeliverHeldLater(DdeConversation& conversation);
// DdeEnableCallback on one conversation; for EC_QUERYWAITING whether calls are held.
bool EnableCallback(DdeConversation& conversation, UINT command);

}  // namespace dde
