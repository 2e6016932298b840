#include "dde/client/dde_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/bus/guarded_handler.h"
#include "dde/bus/sync_call.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_self.h"

namespace dde {

namespace {

// Only the server of this conversation can end it, at the conversation's path.
int OnDisconnected(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    const char* path = sd_bus_message_get_path(message);
    if (!sd_bus_message_is_signal(message, protocol::kConversationInterface,
                                  protocol::kDisconnected.name)
        || sender == nullptr || conversation->peer != sender || path == nullptr
        || conversation->path != path)
        return 0;
    if (!conversation->isEnded())
        EndedByPartner(conversation, DMLERR_NO_CONV_ESTABLISHED);
    return 1;
}

void OnServerGone(DdeConversation* conversation)
{
    if (!conversation->isEnded())
        EndedByPartner(conversation, DMLERR_SERVER_DIED);
}

}  // namespace

MessagePtr NewCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                   const char* member)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0)
        return nullptr;
    // No bus activation: a service that nobody owns answers at once.
    sd_bus_message_set_auto_start(raw, 0);
    return MessagePtr(raw);
}

namespace {

bool WatchServer(DdeConversation& conversation)
{
    sd_bus* bus = conversation.instance->bus();
    sd_bus_slot* slot = nullptr;
    // The signal is addressed to this client, which the bus delivers whatever its match rules:
    // a filter of this connection sees it, and no rule need travel to the bus and back.
    if (sd_bus_add_filter(bus, &slot, kGuarded<OnDisconnected>, &conversation) < 0)
        return false;
    conversation.object.reset(slot);
    // Fails when the server left already, between its answer and now.
    return WatchPartner(conversation, OnServerGone);
}

}  // namespace

// The unique name that owns a service's bus name, asked of the bus itself, so that only that
// owner's answer to the connect counts: any peer may send a reply.
std::optional<std::string> OwnerOf(Instance& instance, const std::string& busName)
{
    MessagePtr call = NewCall(instance.bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetNameOwner");
    if (!call || sd_bus_message_append(call.get(), "s", busName.c_str()) < 0)
        return std::nullopt;
    BusError error;
    MessagePtr reply;
    const int called = CallForConnect(instance, call.get(), error.get(), reply);
    const char* owner = nullptr;
    if (called < 0 || sd_bus_message_read(reply.get(), "s", &owner) < 0 || owner[0] != ':')
        return std::nullopt;
    return owner;
}

bool AppendConnect(sd_bus_message* call, const DdeString** names, const CONVCONTEXT& context)
{
    for (int i = 0; names != nullptr && i < 2; ++i) {
        const std::string& text = names[i] != nullptr ? names[i]->text : std::string();
        if (sd_bus_message_append_array(call, 'y', text.data(), text.size()) < 0)
            return false;
    }
    return sd_bus_message_append(call, "uuiuu", context.wFlags, context.wCountryID,
                                 context.iCodePage, context.dwLangID, context.dwSecurity)
           >= 0;
}

DdeConversation* AdoptConversation(Instance& instance, const std::string& service,
                                   const std::string& topic, const std::string& server,
                                   const std::string& path, const CONVCONTEXT& context)
{
    auto made = std::make_unique<DdeConversation>();
    made->instance = &instance;
    made->isClient = true;
    made->service = instance.makeString(service);
    made->topic = instance.makeString(topic);
    made->peer = server;
    made->path = path;
    made->context = context;
    DdeConversation* conversation = instance.addConversation(std::move(made));
    const bool watched = WatchServer(*conversation);
    instance.rearm();
    if (!watched) {
        DisconnectFromHere(conversation);
        instance.fail(DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    return conversation;
}

namespace {

// The owner of a service's name, asked of the bus right before the connect and not waited for:
// the bus answers it before it passes the connect on, so the owner is known by the time the
// server's answer arrives, and only the owner's answer counts.
class OwnerQuery {
public:
    OwnerQuery(Instance& instance, const std::string& busName) : m_instance(instance)
    {
        MessagePtr call = NewCall(instance.bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetNameOwner");
        sd_bus_slot* slot = nullptr;
        if (!call || sd_bus_message_append(call.get(), "s", busName.c_str()) < 0
            || sd_bus_call_async(instance.bus(), &slot, call.get(), kGuarded<&OwnerQuery::onReply>,
                                 this, instance.connectTimeoutUs())
                   < 0)
            return;
        m_slot.reset(slot);
        sd_bus_message_get_cookie(call.get(), &m_cookie);
    }
    ~OwnerQuery() { m_instance.lateReplies().forget(m_cookie); }
    OwnerQuery(const OwnerQuery&) = delete;
    OwnerQuery& operator=(const OwnerQuery&) = delete;

    bool isSent() const { return m_slot != nullptr; }
    // The server's answer, or the bus's own error, or sd-bus's timeout.
    bool accepts(sd_bus_message* reply) const
    {
        const char* sender = sd_bus_message_get_sender(reply);
        return sender == nullptr || std::strcmp(sender, "org.freedesktop.DBus") == 0
               || (m_owner && *m_owner == sender);
    }

private:
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        auto* self = static_cast<OwnerQuery*>(userdata);
        // Forged by another peer: the bus's own answer is still to come.
        if (!self->take(reply))
            self->m_instance.lateReplies().await(
                self->m_instance.bus(), self->m_cookie,
                [self](sd_bus_message* late) { return self->take(late); });
        return 1;
    }
    bool take(sd_bus_message* reply)
    {
        if (!IsFromCalledPeer(reply, "org.freedesktop.DBus"))
            return false;
        const char* owner = nullptr;
        if (!sd_bus_message_is_method_error(reply, nullptr)
            && sd_bus_message_read(reply, "s", &owner) >= 0 && owner[0] == ':')
            m_owner = owner;
        return true;
    }

    Instance& m_instance;
    SlotPtr m_slot;
    std::uint64_t m_cookie = 0;
    std::optional<std::string> m_owner;
};

// ConnectNamed with the client's spelling; an older server that knows only Connect gets that.
int CallConnect(Instance& instance, const std::string& busName, DdeString* service,
                DdeString* topic, const CONVCONTEXT& context, const ReplyFilter& accepts,
                MessagePtr& reply)
{
    const std::string path = TopicPath(topic->folded);
    const DdeString* names[] = {service, topic};
    int called = -EINVAL;
    for (const bool named : {true, false}) {
        MessagePtr call =
            NewCall(instance.bus(), busName.c_str(), path.c_str(), protocol::kTopicInterface,
                    named ? protocol::kConnectNamed.name : protocol::kConnect.name);
        if (!call || !AppendConnect(call.get(), named ? names : nullptr, context))
            return -ENOMEM;
        BusError error;
        called = CallForConnect(instance, call.get(), error.get(), reply, accepts);
        if (called >= 0 || !sd_bus_error_has_name(error.get(), SD_BUS_ERROR_UNKNOWN_METHOD))
            break;
    }
    return called;
}

// Inside the instance's own dispatch only one call can wait: the owner is asked first.
int CallConnectInsideDispatch(Instance& instance, const std::string& busName, DdeString* service,
                              DdeString* topic, const CONVCONTEXT& context, MessagePtr& reply)
{
    const std::optional<std::string> owner = OwnerOf(instance, busName);
    if (!owner)
        return -ENXIO;
    const ReplyFilter accepts = [&owner](sd_bus_message* message) {
        return IsFromCalledPeer(message, owner->c_str());
    };
    return CallConnect(instance, busName, service, topic, context, accepts, reply);
}

}  // namespace

DdeConversation* Connect(Instance& instance, DdeString* service, DdeString* topic,
                         const CONVCONTEXT& context)
{
    const std::optional<std::string> busName = ServiceBusName(service->folded);
    if (!busName) {
        instance.fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    MessagePtr reply;
    int called = -ENOMEM;
    instance.beginConnect();
    if (IsOwnService(instance, *busName))
        return ConnectSelf(instance, service, topic, context);
    if (instance.isDispatching()) {
        called = CallConnectInsideDispatch(instance, *busName, service, topic, context, reply);
    } else if (const OwnerQuery owner(instance, *busName); owner.isSent()) {
        const ReplyFilter accepts = [&owner](sd_bus_message* message) {
            return owner.accepts(message);
        };
        called = CallConnect(instance, *busName, service, topic, context, accepts, reply);
    }
    instance.rearm();
    const char* conversationPath = nullptr;
    const char* server = reply ? sd_bus_message_get_sender(reply.get()) : nullptr;
    if (called == -ENOMEM) {
        instance.fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    if (called < 0 || server == nullptr
        || sd_bus_message_read(reply.get(), "o", &conversationPath) < 0) {
        instance.failConnect();
        return nullptr;
    }
    return AdoptConversation(instance, service->text, topic->text, server, conversationPath,
                             context);
}

}  // namespace dde
