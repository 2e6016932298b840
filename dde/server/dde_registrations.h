#pragma once
// XTYP_REGISTER and XTYP_UNREGISTER: our service names as they come and go on the bus.

#include "dde/core/dde_instance.h"

namespace dde {

// Watches the bus's NameOwnerChanged of every service name (docs/protocol.md). hsz1 is the
// service's name, hsz2 the name of that one registration: the service's name, then its owner's
// unique bus name in parentheses ("velmo(:1.42)"). The instance's own are not told to it. Called
// again when its filters change: the watch is there while it takes either notice.
void WatchRegistrations(Instance& instance);

}  // namespace dde
