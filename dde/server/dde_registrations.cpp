#include "dde/server/dde_registrations.h"

#include <string>

#include "dde/bus/dde_names.h"
#include "dde/bus/guarded_handler.h"
#include "dde/bus/late_replies.h"
#include "dde/server/dde_server.h"

namespace dde {

namespace {

int OnServiceOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* instance = static_cast<Instance*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!IsFromBus(message) || sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    const std::optional<std::string> service = ServiceFromBusName(name);
    const std::optional<InstanceName> own = service ? SplitInstanceName(*service) : std::nullopt;
    const char* self = nullptr;
    sd_bus_get_unique_name(instance->bus(), &self);
    // Each server's own name tells its registration: its service's name, queued, tells only the
    // changes of its first owner.
    if (!own)
        return 0;
    const auto tell = [&](UINT type, const char* owner) {
        if (own->owner != owner || (self != nullptr && std::string(self) == owner))
            return;
        const StringRef base(*instance, own->service);
        const StringRef specific(*instance, *service);
        instance->call(type, 0, nullptr, base.get(), specific.get(), nullptr, 0, 0);
    };
    tell(XTYP_UNREGISTER, oldOwner);
    if (!instance->isShutDown())
        tell(XTYP_REGISTER, newOwner);
    return 0;
}

// The bus refused the rule: the instance is told of no registrations, and keeps its connection,
// which sd-bus's own install callback would close.
int OnRegistrationWatchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* instance = static_cast<Instance*>(userdata);
    if (IsFromCalledPeer(reply, "org.freedesktop.DBus")
        && sd_bus_message_is_method_error(reply, nullptr))
        instance->registrationWatch().reset();
    return 1;
}

}  // namespace

void WatchRegistrations(Instance& instance)
{
    // Again at a reinitialisation: the watch follows the filters.
    if (instance.filters(XTYP_REGISTER) && instance.filters(XTYP_UNREGISTER)) {
        instance.registrationWatch().reset();
        instance.rearm();
        return;
    }
    if (instance.registrationWatch())
        return;
    const std::string match = "type='signal',sender='org.freedesktop.DBus',"
                              "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                              "member='NameOwnerChanged',arg0namespace='"
                              + std::string(kServicePrefix.substr(0, kServicePrefix.size() - 1))
                              + "'";
    sd_bus_slot* slot = nullptr;
    // Asynchronous: DdeInitializeA need not wait for the bus to confirm the rule.
    if (sd_bus_add_match_async(instance.bus(), &slot, match.c_str(),
                               kGuarded<OnServiceOwnerChanged>,
                               kGuarded<OnRegistrationWatchInstalled>, &instance)
        >= 0)
        instance.registrationWatch().reset(slot);
    instance.rearm();
}

}  // namespace dde
