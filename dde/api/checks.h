#pragma once
// The argument checks that the calls of ddeml.h share, written once. A failed check records its
// error with the instance that the call names, or, for a handle that no instance holds, with the
// calling thread's instances.

#include "dde/core/dde_instance.h"

namespace dde {

// A handle that no instance holds (never made, freed, or ended): the calling thread's instances
// record the failure, as the thread's own call.
void FailUnknownHandle();
// Null (a wildcard, where the call takes one) or a string handle of this instance.
bool IsNullOrOwn(const Instance& instance, HSZ handle);
// Null (the defaults) or a context of its own size.
bool IsContext(const CONVCONTEXT* context);
// The context given, or the defaults (names in Windows-1252) for a null one.
CONVCONTEXT ContextOr(const CONVCONTEXT* context);
// False, with DMLERR_SYS_ERROR recorded, once the instance has lost its bus.
bool HasBus(Instance& instance);

}  // namespace dde
