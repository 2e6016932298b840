// The calls of ddeml.h for an instance: its start, its end, its loop and its last error.

#include "dde/ddeml.h"

#include <atomic>
#include <memory>

#include "dde/api/guard.h"
#include "dde/core/dde_instance.h"
#include "dde/server/dde_registrations.h"

namespace {

// Threads may initialise instances at once; each gets its own id.
std::atomic<DWORD> g_lastInstanceId = 0;

}  // namespace

UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD)
{
    // A live instance that fails to reinitialise records the error too.
    return dde::Guarded(instance != nullptr ? *instance : 0, DMLERR_MEMORY_ERROR, [&]() -> UINT {
        if (instance == nullptr)
            return DMLERR_INVALIDPARAMETER;
        // The id of a live instance of this thread reinitialises it.
        if (dde::Instance* live = dde::FindInstance(*instance)) {
            const UINT error = live->reinitialise(command);
            if (error == DMLERR_NO_ERROR)
                dde::WatchRegistrations(*live);
            return error;
        }
        *instance = 0;
        // A monitor would see every program's DDE traffic: the bus gives that to its monitors
        // alone.
        if ((command & APPCLASS_MONITOR) != 0)
            return DMLERR_INVALIDPARAMETER;
        sd_bus* raw = nullptr;
        if (sd_bus_open_user(&raw) < 0)
            return DMLERR_SYS_ERROR;
        // Not waiting for the bus's answer to our hello: it travels with the first call, a round
        // trip less. A socket that no bus listens on has failed above, and so may a bus reached
        // through a program (unixexec) that ended already; one that ends later fails the first call
        // that needs it, with DMLERR_SYS_ERROR.
        dde::BusPtr bus(raw);
        std::unique_ptr<dde::EventLoop> loop = dde::EventLoop::make(bus.get());
        if (!loop)
            return DMLERR_SYS_ERROR;
        const DWORD id = ++g_lastInstanceId;
        auto made =
            std::make_unique<dde::Instance>(id, callback, command, std::move(bus), std::move(loop));
        dde::WatchRegistrations(*made);
        made->rearm();
        dde::RegisterInstance(std::move(made));
        *instance = id;
        return DMLERR_NO_ERROR;
    });
}

// The instance is the same as an A one: each string handle knows how it was spelt.
UINT DdeInitializeW(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD reserved)
{
    return DdeInitializeA(instance, callback, command, reserved);
}

BOOL DdeUninitialize(DWORD instance)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return 0;
        found->shutDown();
        dde::UnregisterInstance(instance);
        dde::FreeRetiredInstances();
        return 1;
    });
}

int DdeGetEventFd(DWORD instance)
{
    return dde::Guarded(instance, -1, [&]() -> int {
        const dde::Instance* found = dde::FindInstance(instance);
        return found != nullptr ? found->eventFd() : -1;
    });
}

UINT DdeDispatchEvents(DWORD instance)
{
    return dde::Guarded(instance, DMLERR_MEMORY_ERROR, [&]() -> UINT {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return DMLERR_DLL_NOT_INITIALIZED;
        // Inside one of its own callbacks, or its own wait: the work there is the library's
        // already.
        if (found->isBusy())
            return DMLERR_REENTRANCY;
        found->dispatchEvents();
        dde::FreeRetiredInstances();
        return DMLERR_NO_ERROR;
    });
}

UINT DdeGetLastError(DWORD instance)
{
    return dde::Guarded(instance, DMLERR_MEMORY_ERROR, [&]() -> UINT {
        dde::Instance* found = dde::FindInstance(instance);
        return found == nullptr ? DMLERR_DLL_NOT_INITIALIZED : found->takeLastError();
    });
}

BOOL DdeSetConnectTimeout(DWORD instance, DWORD timeoutMs)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return 0;
        if (timeoutMs == 0) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return 0;
        }
        found->setConnectTimeoutUs(std::uint64_t(timeoutMs) * 1000);
        return 1;
    });
}
