#pragma once
// The client side of request, poke and advise loops.

#include "platform/dde/dde_instance.h"

namespace dde {

// XTYP_REQUEST, XTYP_POKE (with bytes), XTYP_ADVSTART (with its XTYPF_* flags) or XTYP_ADVSTOP
// on item, as DdeClientTransaction documents them.
HDDEDATA DataTransaction(DdeConversation& conversation, UINT type, DdeString* item, UINT format,
                         const std::vector<BYTE>& bytes, DWORD timeout, DWORD* result);

}  // namespace dde
