// The client's side of wildcard connects: which services the bus has, and what each offers.

#include <algorithm>
#include <cerrno>

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/bus/sync_call.h"
#include "dde/client/dde_client.h"
#include "dde/core/dde_bounds.h"
#include "dde/core/dde_conversation.h"

namespace dde {

namespace {

// A server that offers more than kMaxOfferedPairs is not followed further.

// Our services' bus names, in their order, those of service (folded) alone unless it is null, and
// not this instance's own: it cannot call itself. A server's own name counts as its service's.
std::vector<std::string> ServiceBusNames(Instance& instance, const std::string* service)
{
    std::vector<std::string> names;
    MessagePtr call = NewCall(instance.bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ListNames");
    BusError error;
    MessagePtr reply;
    if (!call || CallForConnect(instance, call.get(), error.get(), reply) < 0
        || sd_bus_message_enter_container(reply.get(), 'a', "s") < 0)
        return names;
    const char* name = nullptr;
    while (sd_bus_message_read(reply.get(), "s", &name) > 0) {
        const std::optional<std::string> serviceName = ServiceFromBusName(name);
        if (!serviceName || instance.isServing(name))
            continue;
        const std::optional<InstanceName> own = SplitInstanceName(*serviceName);
        if (service == nullptr || *service == (own ? own->service : *serviceName))
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadName(sd_bus_message* message, std::string& name)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(message, 'y', &bytes, &size) < 0)
        return false;
    name.assign(static_cast<const char*>(bytes), size);
    return true;
}

// The conversations that one server opened for us, as its answer lists them.
void TakeOffered(Instance& instance, sd_bus_message* reply, const std::string& owner,
                 const std::string& service, DdeString* topic, const CONVCONTEXT& context,
                 std::vector<HCONV>& opened)
{
    if (sd_bus_message_enter_container(reply, 'a', "(ayayo)") < 0)
        return;
    std::size_t offered = 0;
    while (offered < kMaxOfferedPairs && sd_bus_message_enter_container(reply, 'r', "ayayo") > 0) {
        ++offered;
        std::string serviceName, topicName;
        const char* path = nullptr;
        if (!ReadName(reply, serviceName) || !ReadName(reply, topicName)
            || sd_bus_message_read(reply, "o", &path) < 0
            || sd_bus_message_exit_container(reply) < 0)
            return;
        // Only what was asked for: the service called, and the topic named; a name longer than
        // a string handle holds is passed over like them, and the entries after it still count.
        if (serviceName.size() > kMaxNameLength || topicName.size() > kMaxNameLength
            || FoldCase(serviceName) != service
            || (topic != nullptr && FoldCase(topicName) != topic->folded))
            continue;
        if (DdeConversation* conversation =
                AdoptConversation(instance, serviceName, topicName, owner, path, context))
            opened.push_back(conversation->handle);
    }
}

// A server asked at its own name must own it; one asked at its service's name is asked there only
// when it has no own name among those listed (an older server): else it is asked at that one.
void AskService(Instance& instance, const std::string& busName,
                const std::vector<std::string>& listed, DdeString* service, DdeString* topic,
                const CONVCONTEXT& context, std::vector<HCONV>& opened)
{
    const std::optional<std::string> owner = OwnerOf(instance, busName);
    const std::optional<std::string> serviceName = ServiceFromBusName(busName);
    if (!owner || !serviceName)
        return;
    std::string offered = *serviceName;
    if (const std::optional<InstanceName> own = SplitInstanceName(*serviceName)) {
        if (own->owner != *owner)
            return;
        offered = own->service;
    } else if (const std::optional<std::string> ownName =
                   ServiceBusName(InstanceServiceName(*serviceName, *owner));
               ownName && std::binary_search(listed.begin(), listed.end(), *ownName)) {
        return;
    }
    const std::string path = topic != nullptr ? TopicPath(topic->folded) : std::string(kTopicRoot);
    MessagePtr call = NewCall(instance.bus(), busName.c_str(), path.c_str(),
                              protocol::kTopicInterface, protocol::kWildConnect.name);
    const DdeString* names[] = {service, topic};
    if (!call || !AppendConnect(call.get(), names, context))
        return;
    BusError error;
    MessagePtr reply;
    if (CallForConnect(instance, call.get(), error.get(), reply, *owner) >= 0)
        TakeOffered(instance, reply.get(), *owner, offered, topic, context, opened);
}

}  // namespace

std::vector<DdeConversation*> WildConnect(Instance& instance, DdeString* service, DdeString* topic,
                                          const CONVCONTEXT& context, bool everyServer)
{
    // Handles while the services are asked: a conversation may end, and go, meanwhile.
    std::vector<HCONV> asked;
    std::vector<DdeConversation*> opened;
    std::vector<std::string> busNames;
    instance.beginConnect();
    if (service == nullptr || everyServer) {
        busNames = ServiceBusNames(instance, service != nullptr ? &service->folded : nullptr);
    } else if (const std::optional<std::string> busName = ServiceBusName(service->folded)) {
        if (!instance.isServing(*busName))
            busNames.push_back(*busName);
    } else {
        instance.fail(DMLERR_INVALIDPARAMETER);
        return opened;
    }
    for (const std::string& busName : busNames)
        AskService(instance, busName, busNames, service, topic, context, asked);
    instance.rearm();
    // A conversation that ended while the others were asked for is left out.
    for (const HCONV handle : asked) {
        DdeConversation* conversation = instance.findConversation(handle);
        if (conversation != nullptr && !conversation->isEnded())
            opened.push_back(conversation);
    }
    if (opened.empty())
        instance.failConnect();
    return opened;
}

DdeConversation* ConnectFirstOffered(Instance& instance, DdeString* service, DdeString* topic,
                                     const CONVCONTEXT& context)
{
    const std::vector<DdeConversation*> opened =
        WildConnect(instance, service, topic, context, false);
    for (std::size_t i = 1; i < opened.size(); ++i) {
        if (!opened[i]->isEnded())
            DisconnectFromHere(opened[i]);
    }
    return opened.empty() ? nullptr : opened.front();
}

}  // namespace dde
