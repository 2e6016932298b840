// The calls of ddeml.h for a server: its service names, its posts, and the one it refuses.

#include "dde/ddeml.h"

#include "dde/api/checks.h"
#include "dde/api/guard.h"
#include "dde/core/dde_instance.h"
#include "dde/server/dde_server.h"
#include "dde/server/dde_server_data.h"

HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ, UINT command)
{
    // A null result stands for every failure here, a throw included; the instance's last error
    // tells them apart.
    return dde::Guarded(instance, HDDEDATA(nullptr), [&]() -> HDDEDATA {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return nullptr;
        const bool registering = (command & DNS_REGISTER) != 0;
        const bool unregistering = (command & DNS_UNREGISTER) != 0;
        // Connects reach a server only at the names it registered: the filter cannot be turned off.
        if ((command & DNS_FILTEROFF) != 0
            || (command & ~(DNS_REGISTER | DNS_UNREGISTER | DNS_FILTERON)) != 0) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        // The filter is on already, so asking for it alone succeeds with nothing done. Together
        // with a register or unregister bit it falls through and changes nothing.
        if (command == DNS_FILTERON && !found->clientOnly())
            return found->acknowledged();
        // Exactly one of the two bits must be set: both or neither make the flags equal. A null
        // service passes only when unregistering.
        if (registering == unregistering || found->clientOnly()
            || !dde::IsNullOrOwn(*found, service) || (registering && service == nullptr)) {
            found->fail(registering && found->clientOnly() ? DMLERR_DLL_USAGE
                                                           : DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        // The arguments are judged first, so a call that is wrong in itself gets its parameter
        // error whatever the state of the bus.
        if (!dde::HasBus(*found))
            return nullptr;
        DdeString* named = found->findString(service);
        const bool done = registering ? dde::RegisterService(*found, named)
                                      : dde::UnregisterService(*found, named);
        return done ? found->acknowledged() : nullptr;
    });
}

BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return 0;
        // A null topic or item is a wildcard.
        if (!dde::IsNullOrOwn(*found, topic) || !dde::IsNullOrOwn(*found, item)
            || found->clientOnly()) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return 0;
        }
        // With the bus lost nothing is posted, yet the call still returns 1.
        if (!found->busLost())
            dde::PostAdvise(*found, found->findString(topic), found->findString(item));
        return 1;
    });
}

// Returns 0 for every conversation. The caller passes no instance, so the one to record the error
// with is found through the conversation, and a handle that leads to none records nothing here.
BOOL DdeImpersonateClient(HCONV conversation)
{
    return dde::Guarded(dde::InstanceIdOf(conversation), BOOL(0), [&]() -> BOOL {
        if (dde::Instance* instance = dde::InstanceOfLive(dde::LiveConversation(conversation)))
            instance->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    });
}
