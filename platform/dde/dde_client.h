#pragma once
// The client side of a conversation: connect and execute.

#include "platform/dde/dde_instance.h"

namespace dde {

HCONV Connect(Instance& instance, HSZ service, HSZ topic, const CONVCONTEXT& context);
HDDEDATA Execute(DdeConversation& conversation, const std::vector<BYTE>& command, UINT format,
                 DWORD timeout, DWORD* result);

}  // namespace dde
