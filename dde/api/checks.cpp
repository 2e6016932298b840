// The argument checks that the calls of ddeml.h share, written once.

#include "dde/api/checks.h"

namespace dde {

// Called when a handle leads to no instance, so there is none to record the error with. A thread
// without instances records nothing.
void FailUnknownHandle()
{
    for (Instance* each : InstancesOfThisThread())
        each->fail(DMLERR_INVALIDPARAMETER);
}

bool IsNullOrOwn(const Instance& instance, HSZ handle)
{
    return handle == nullptr || instance.ownsString(handle);
}

bool IsContext(const CONVCONTEXT* context)
{
    // The size must match exactly, so a cb left at 0 is refused. ContextOr copies the struct
    // without looking at cb and relies on this.
    return context == nullptr || context->cb == sizeof(CONVCONTEXT);
}

CONVCONTEXT ContextOr(const CONVCONTEXT* context)
{
    if (context != nullptr)
        return *context;
    CONVCONTEXT defaults{};
    defaults.cb = sizeof defaults;
    defaults.iCodePage = CP_WINANSI;
    return defaults;
}

bool HasBus(Instance& instance)
{
    if (instance.busLost())
        instance.fail(DMLERR_SYS_ERROR);
    return !instance.busLost();
}

}  // namespace dde
