#pragma once
// The client forgets its asynchronous transactions (DdeAbandonTransaction).

#include "dde/core/dde_instance.h"

namespace dde {

// No XTYP_XACT_COMPLETE follows, and the answer finds nobody waiting for it. False when the
// conversation has no such transaction.
bool Abandon(DdeConversation& conversation, DWORD id);
void AbandonAll(DdeConversation& conversation);

}  // namespace dde
