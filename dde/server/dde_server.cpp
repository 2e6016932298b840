/*
 * Puts a DDE server on the bus: it takes the service's names, answers connects and hands a
 * client's executes to the instance's callback. RegisterService installs one fallback object for
 * the topics and then requests the names; UnregisterService gives names back. A connect runs
 * through ReadConnectTarget and ReadContext to AnswerConnect, which asks the callback, has
 * AcceptConversation export an object at a path of its own, replies, and then watches the client.
 * Later calls find their conversation through that object's userdata. What these steps share lives
 * in the Instance: its conversations, the served names and the topic object's slot.
 */
#include "dde/server/dde_server.h"

#include <cerrno>

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/bus/guarded_handler.h"
#include "dde/bus/sync_call.h"
#include "dde/client/dde_client.h"
#include "dde/core/dde_answers.h"
#include "dde/core/dde_blocking.h"
#include "dde/core/dde_conversation.h"
#include "dde/server/dde_server_data.h"

namespace dde {

namespace {

// Declared ahead because the tables name their handlers, while ExportConversation, further down,
// needs the finished conversation table.
int OnExecute(sd_bus_message* call, void* userdata, sd_bus_error* error);
int OnDisconnect(sd_bus_message* call, void* userdata, sd_bus_error* error);
int OnConnect(sd_bus_message* call, void* userdata, sd_bus_error* error);

// Handed to WatchPartner by WatchClient. A conversation that has ended already, by a disconnect
// for instance, is left as it is, so its end is not handled twice.
void OnClientGone(DdeConversation* conversation)
{
    if (!conversation->isEnded())
        EndedByPartner(conversation, DMLERR_NO_CONV_ESTABLISHED);
}

// The interface, declared once: the bus answers introspection from these tables.
const sd_bus_vtable kTopicVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES(protocol::kConnect.name, protocol::kConnect.in,
                             SD_BUS_PARAM(flags) SD_BUS_PARAM(country) SD_BUS_PARAM(code_page)
                                 SD_BUS_PARAM(language) SD_BUS_PARAM(security),
                             protocol::kConnect.out, SD_BUS_PARAM(conversation),
                             kGuarded<OnConnect>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(protocol::kConnectNamed.name, protocol::kConnectNamed.in,
                             SD_BUS_PARAM(service) SD_BUS_PARAM(topic) SD_BUS_PARAM(flags)
                                 SD_BUS_PARAM(country) SD_BUS_PARAM(code_page)
                                     SD_BUS_PARAM(language) SD_BUS_PARAM(security),
                             protocol::kConnectNamed.out, SD_BUS_PARAM(conversation),
                             kGuarded<OnConnectNamed>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(protocol::kWildConnect.name, protocol::kWildConnect.in,
                             SD_BUS_PARAM(service) SD_BUS_PARAM(topic) SD_BUS_PARAM(flags)
                                 SD_BUS_PARAM(country) SD_BUS_PARAM(code_page)
                                     SD_BUS_PARAM(language) SD_BUS_PARAM(security),
                             protocol::kWildConnect.out, SD_BUS_PARAM(conversations),
                             kGuarded<OnWildConnect>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The userdata of these handlers is the DdeConversation that ExportConversation passes along with
// the table. The unprivileged flag keeps sd-bus from demanding privileges of the caller, so
// whether a caller may use this conversation is for the handlers to decide: OnExecute and
// OnDisconnect start with Admit.
const sd_bus_vtable kConversationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES(protocol::kExecute.name, protocol::kExecute.in,
                             SD_BUS_PARAM(command) SD_BUS_PARAM(format), protocol::kExecute.out,
                             SD_BUS_PARAM(status), kGuarded<OnExecute>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(protocol::kDisconnect.name, protocol::kDisconnect.in, protocol::kDisconnect.out,
                  kGuarded<OnDisconnect>,
                  SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_METHOD_NO_REPLY),
    SD_BUS_SIGNAL(protocol::kDisconnected.name, protocol::kDisconnected.signature, 0),
    SD_BUS_METHOD_WITH_NAMES(protocol::kRequest.name, protocol::kRequest.in,
                             SD_BUS_PARAM(item) SD_BUS_PARAM(format), protocol::kRequest.out,
                             SD_BUS_PARAM(status) SD_BUS_PARAM(data) SD_BUS_PARAM(data_format),
                             kGuarded<OnRequest>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(protocol::kPoke.name, protocol::kPoke.in,
                             SD_BUS_PARAM(item) SD_BUS_PARAM(data) SD_BUS_PARAM(format),
                             protocol::kPoke.out, SD_BUS_PARAM(status), kGuarded<OnPoke>,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(protocol::kAdviseStart.name, protocol::kAdviseStart.in,
                             SD_BUS_PARAM(item) SD_BUS_PARAM(format) SD_BUS_PARAM(flags),
                             protocol::kAdviseStart.out, SD_BUS_PARAM(status),
                             kGuarded<OnAdviseStart>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(protocol::kAdviseStop.name, protocol::kAdviseStop.in,
                             SD_BUS_PARAM(item) SD_BUS_PARAM(format), protocol::kAdviseStop.out,
                             SD_BUS_PARAM(status), kGuarded<OnAdviseStop>,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_NAMES(
        protocol::kAdviseData.name, protocol::kAdviseData.signature,
        SD_BUS_PARAM(item) SD_BUS_PARAM(format) SD_BUS_PARAM(data) SD_BUS_PARAM(has_data), 0),
    SD_BUS_VTABLE_END,
};

// A view of an execute's arguments. The bytes belong to the bus message and last no longer than it
// does.
struct Command {
    const void* bytes = nullptr;
    std::size_t size = 0;
    UINT format = 0;
};

// Returns 1 with the command filled in, or a negative value. The read moves the message's read
// position on, past the bytes and the format.
int ReadCommand(sd_bus_message* call, Command& command, sd_bus_error* error)
{
    int r = sd_bus_message_read_array(call, 'y', &command.bytes, &command.size);
    if (r < 0 || (r = sd_bus_message_read(call, "u", &command.format)) < 0)
        return r;
    // A size of exactly kMaxDataBytes still passes. The error names the limit, so the client
    // learns why the command was refused.
    if (command.size > kMaxDataBytes)
        return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                 "a command holds at most %zu bytes", kMaxDataBytes);
    return 1;
}

// Reads the call, delivers it to the callback and answers it: the same path for a call held
// before.
int ExecuteCall(DdeConversation* conversation, sd_bus_message* call, sd_bus_error* error)
{
    Command command;
    const int r = ReadCommand(call, command, error);
    if (r < 0)
        return r;
    Instance* instance = conversation->instance;
    // The callback gets the command as a data handle made for this one call. The handle is noted
    // before the callback runs, and data itself is not touched after it.
    const DdeData* data = instance->makeData(static_cast<const BYTE*>(command.bytes),
                                             DWORD(command.size), command.format, false);
    const HDDEDATA handle = data->handle;
    const HDDEDATA answer = instance->call(XTYP_EXECUTE, command.format, conversation,
                                           conversation->topic, nullptr, data, 0, 0);
    instance->releaseData(handle);
    // The callback wants the call later. Block is given this same function to run again, so
    // nothing is replied here, and the next run builds a new data handle from the message.
    if (answer == CBR_BLOCK)
        return Block(conversation, call, ExecuteCall, error);
    return sd_bus_reply_method_return(call, "u", StatusOfAnswer(answer));
}

int OnExecute(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    // The order matters: a caller that Admit refuses is turned away before its arguments are
    // looked at. The command read here serves as a check alone, since ExecuteCall reads it from
    // the message for itself.
    auto* conversation = static_cast<DdeConversation*>(userdata);
    if (const int refused = Admit(*conversation, call, error); refused < 0)
        return refused;
    // Refused before it is held: a held call keeps its bytes.
    Command command;
    const int r = ReadCommand(call, command, error);
    if (r < 0)
        return r;
    return ServeOrHold(conversation, call, ExecuteCall, error);
}

int OnDisconnect(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    if (const int refused = Admit(*conversation, call, error); refused < 0)
        return refused;
    // The partner ended the conversation, so it is closed as ended by the other side, with the
    // same error code that OnClientGone uses for a client that vanished.
    EndedByPartner(conversation, DMLERR_NO_CONV_ESTABLISHED);
    // The table's no-reply flag is just a hint in the introspection data. A caller that marked its
    // message as expecting no reply gets none; another gets this empty return.
    return sd_bus_reply_method_return(call, "");
}

// The table is registered with the conversation's address as userdata, so the conversation must
// stay at that address while the slot lives. The slot is kept in the conversation itself: dropping
// it takes the object off the bus. On failure no slot is stored.
bool ExportConversation(DdeConversation& conversation)
{
    sd_bus* bus = conversation.instance->bus();
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, conversation.path.c_str(),
                                 protocol::kConversationInterface, kConversationVtable,
                                 &conversation)
        < 0)
        return false;
    conversation.object.reset(slot);
    return true;
}

int OnConnect(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* instance = static_cast<Instance*>(userdata);
    const std::optional<ConnectTarget> target = ReadConnectTarget(*instance, call, error);
    // ReadConnectTarget has filled in the error already, and that error names the reason; the
    // number just marks the failure.
    if (!target)
        return -EINVAL;
    // The topic root is a valid target for a wildcard connect, but this call has no other place to
    // name a topic, so at the root it is refused.
    if (!target->topic)
        return sd_bus_error_set(error, kErrorRefused, "no such service or topic here");
    CONVCONTEXT context{};
    const int r = ReadContext(call, context);
    if (r < 0)
        return r;
    // An older client: the names as the bus spells them, folded.
    return AnswerConnect(*instance, call, *target, target->service, *target->topic, context, error);
}

}  // namespace

// Works out from the message header alone whom the call asks for, without reading its arguments,
// so the callers can read those from the start afterwards. The checks run from the address to the
// limits: a wrong name or path is refused before any conversations are counted.
std::optional<ConnectTarget> ReadConnectTarget(const Instance& instance, sd_bus_message* call,
                                               sd_bus_error* error)
{
    const char* destination = sd_bus_message_get_destination(call);
    const char* client = sd_bus_message_get_sender(call);
    const char* path = sd_bus_message_get_path(call);
    const std::optional<std::string> serviceName =
        destination ? ServiceFromBusName(destination) : std::nullopt;
    // The fallback table answers for the root as well as for the paths below it, so the root is
    // told apart here and leaves the topic empty.
    const bool atRoot = path != nullptr && kTopicRoot == path;
    const std::optional<std::string> topicName =
        path != nullptr && !atRoot ? TopicFromPath(path) : std::nullopt;
    // The order of the tests guards isServing: a call without a destination has no serviceName,
    // and the condition is true before destination is passed on.
    if (client == nullptr || !serviceName || !instance.isServing(destination)
        || (!topicName && !atRoot)) {
        sd_bus_error_set(error, kErrorRefused, "no such service or topic here");
        return std::nullopt;
    }
    if (!HasRoomFor(instance, client, error))
        return std::nullopt;
    // Only an own name of the instance's is of that form: none registers one.
    const std::optional<InstanceName> own = SplitInstanceName(*serviceName);
    // For a call to "velmo(:1.42)" the service is "velmo" and calledAs is "velmo(:1.42)"; for a
    // call to "velmo" both are "velmo".
    return ConnectTarget{client, own ? own->service : *serviceName, topicName, *serviceName};
}

// Reads the five context fields in wire order, at the end of the arguments: any names in front
// must have been read before. The size is set here, as it does not travel, and fields that are not
// sent stay zero.
int ReadContext(sd_bus_message* call, CONVCONTEXT& context)
{
    context = CONVCONTEXT{};
    context.cb = sizeof context;
    return sd_bus_message_read(call, "uuiuu", &context.wFlags, &context.wCountryID,
                               &context.iCodePage, &context.dwLangID, &context.dwSecurity);
}

// Counts afresh from the instance's list, so there is no counter to keep in step as conversations
// end. The list also holds conversations in which this instance is the client, and ended ones;
// neither take up room. Of five entries, one ended and one held as a client, three count.
bool HasRoomFor(const Instance& instance, const std::string& client, sd_bus_error* error)
{
    std::size_t all = 0;
    std::size_t clients = 0;
    for (const DdeConversation* conversation : instance.conversations()) {
        if (conversation->isEnded() || conversation->isClient)
            continue;
        ++all;
        clients += conversation->peer == client;
    }
    // The test is "at least" because the count is taken before the new conversation is added: with
    // the limit already reached, one more would exceed it. The server's total is tested first, so
    // it is the reason given when both limits are reached.
    if (all >= kMaxConversationsPerServer) {
        sd_bus_error_setf(error, kErrorTooManyConversations,
                          "the server holds at most %zu conversations", kMaxConversationsPerServer);
        return false;
    }
    if (clients >= kMaxConversationsPerClient) {
        sd_bus_error_setf(error, kErrorTooManyConversations,
                          "a client holds at most %zu conversations", kMaxConversationsPerClient);
        return false;
    }
    return true;
}

// The new conversation joins the instance's list before it is exported, and a failed export takes
// it out again through retire. It makes its own strings from the texts, apart from the references
// that AnswerConnect and OnWildConnect hold while they run.
DdeConversation* AcceptConversation(Instance& instance, const std::string& client,
                                    DdeString* service, DdeString* topic,
                                    const CONVCONTEXT& context)
{
    auto made = std::make_unique<DdeConversation>();
    made->instance = &instance;
    made->isClient = false;
    made->service = instance.makeString(service->text);
    made->topic = instance.makeString(topic->text);
    made->peer = client;
    // The number comes from the instance's counter: number 7 gives the conversation root followed
    // by "/7". The client is told this path and sends its further calls to it.
    made->path =
        std::string(kConversationRoot) + "/" + std::to_string(instance.nextConversationNumber());
    made->context = context;
    DdeConversation* conversation = instance.addConversation(std::move(made));
    if (!ExportConversation(*conversation)) {
        instance.retire(conversation);
        return nullptr;
    }
    return conversation;
}

bool WatchClient(DdeConversation& conversation)
{
    if (WatchPartner(conversation, OnClientGone))
        return true;
    // The client has been sent the path by now, so the conversation is ended with
    // DisconnectFromHere, not quietly retired as after a failed reply.
    DisconnectFromHere(&conversation);
    return false;
}

// Asks the callback first and makes the conversation only on a yes, so a refusal leaves nothing to
// undo. Both connect handlers for a single conversation, OnConnect and OnConnectNamed, end here;
// they differ in the spellings they pass.
int AnswerConnect(Instance& instance, sd_bus_message* call, const ConnectTarget& target,
                  const std::string& serviceSpelling, const std::string& topicSpelling,
                  const CONVCONTEXT& context, sd_bus_error* error)
{
    // The server's own handle when it holds one of the name, else one with the client's spelling.
    const StringRef topic(instance, topicSpelling);
    const StringRef service(instance, serviceSpelling);
    // The callback gets a pointer to this copy. What it writes there does not reach the context
    // that the conversation keeps.
    CONVCONTEXT passed = context;
    const bool accepted = instance.call(XTYP_CONNECT, 0, nullptr, topic.get(), service.get(),
                                        nullptr, reinterpret_cast<ULONG_PTR>(&passed), 0)
                          != nullptr;
    // The callback may have shut the instance down while it ran, so even a yes is not enough to go
    // on.
    if (!accepted || instance.isShutDown())
        return sd_bus_error_set(error, kErrorRefused, "the server refused the topic");
    DdeConversation* conversation =
        AcceptConversation(instance, target.client, service.get(), topic.get(), context);
    if (conversation == nullptr)
        return sd_bus_error_set(error, kErrorRefused, "the conversation could not be made");
    const int r = sd_bus_reply_method_return(call, "o", conversation->path.c_str());
    // The client never learned the path, so no one could use or end this conversation: it is
    // withdrawn.
    if (r < 0) {
        instance.retire(conversation);
        return r;
    }
    // After the reply, which need not wait for the bus to take the watch's messages first.
    if (WatchClient(*conversation))
        instance.call(XTYP_CONNECT_CONFIRM, 0, conversation, conversation->topic,
                      conversation->service, nullptr, 0, 0);
    // Returned even if the watch failed: the reply is out, and an error now would be a second
    // answer to the same call.
    return 1;
}

namespace {

// The connection's unique name, once the bus has answered the hello: a round trip with the bus
// bounded as a connect's calls are, where sd-bus itself would wait 90 s for it.
std::optional<std::string> UniqueName(Instance& instance)
{
    // The call is made for its reply's arrival alone: the bus answers GetId after it has answered
    // the hello, so the unique name is known by then. The id in the reply is not used.
    if (sd_bus_is_ready(instance.bus()) <= 0) {
        MessagePtr call = NewCall(instance.bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetId");
        BusError error;
        MessagePtr reply;
        if (!call || CallForConnect(instance, call.get(), error.get(), reply) < 0)
            return std::nullopt;
    }
    // The pointer belongs to the bus connection; the return copies the text into a string.
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(instance.bus(), &unique) < 0)
        return std::nullopt;
    return unique;
}

}  // namespace

// The service's name, queued behind the servers that hold it already, and the instance's own: the
// bus calls only the first owner of a queued name and tells only its changes, so each server is
// also reached, and told of, by a name that no other holds.
bool RegisterService(Instance& instance, DdeString* service)
{
    // A service name already in the form of an instance's own name, such as "velmo(:1.42)", is
    // refused: ReadConnectTarget would split it and take it for the service "velmo". The folded
    // text is used, so spellings that differ in case alone register the same name.
    const std::optional<std::string> busName = ServiceBusName(service->folded);
    if (!busName || SplitInstanceName(service->folded)) {
        instance.fail(DMLERR_INVALIDPARAMETER);
        return false;
    }
    // Registering a name twice succeeds and changes nothing.
    if (instance.isServing(*busName))
        return true;
    const std::optional<std::string> unique = UniqueName(instance);
    instance.rearm();
    if (!unique) {
        instance.fail(DMLERR_SYS_ERROR);
        return false;
    }
    const std::optional<std::string> ownName =
        ServiceBusName(InstanceServiceName(service->folded, *unique));
    // The own name is longer than the service's, so it is checked separately: a service name that
    // fits may leave no room for the owner's part.
    if (!ownName) {
        instance.fail(DMLERR_INVALIDPARAMETER);
        return false;
    }
    // Objects first, then the names: a client that sees a name finds them.
    if (!instance.topicObject()) {
        // Made at the first registration and kept for the later ones: one fallback object serves
        // the topics of all services, since the service and the topic are read from each call's
        // destination and path.
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_fallback_vtable(instance.bus(), &slot, kTopicRoot.data(),
                                       protocol::kTopicInterface, kTopicVtable, nullptr, &instance)
            < 0) {
            instance.fail(DMLERR_SYS_ERROR);
            return false;
        }
        instance.topicObject().reset(slot);
    }
    // The own name first: whoever sees the service's owner change finds that owner's own name.
    int r = sd_bus_request_name(instance.bus(), ownName->c_str(), 0);
    // Zero from the second request means that the name is queued behind another owner, which
    // counts as success here; a negative value is a failure. If that request fails, the own name
    // is given back, so a failed registration does not leave half of the pair on the bus.
    if (r >= 0) {
        r = sd_bus_request_name(instance.bus(), busName->c_str(), SD_BUS_NAME_QUEUE);
        if (r < 0)
            sd_bus_release_name(instance.bus(), ownName->c_str());
    }
    instance.rearm();
    if (r < 0) {
        instance.fail(DMLERR_SYS_ERROR);
        return false;
    }
    // Recorded after both requests have succeeded. Both names go in because ReadConnectTarget
    // looks up the destination as called, which may be either.
    instance.addService(*busName);
    instance.addService(*ownName);
    return true;
}

// A null service gives up every name the instance serves; otherwise the service must be one it
// serves, or the call fails with an invalid parameter. The topic object stays in place for a later
// registration.
bool UnregisterService(Instance& instance, DdeString* service)
{
    // A copy, because removeService changes the instance's own set while the loop runs over this
    // one.
    std::set<std::string> names = instance.services();
    if (service != nullptr) {
        const std::optional<std::string> busName = ServiceBusName(service->folded);
        if (!busName || !instance.isServing(*busName)) {
            instance.fail(DMLERR_INVALIDPARAMETER);
            return false;
        }
        names = {*busName};
        if (const std::optional<std::string> unique = UniqueName(instance))
            names.insert(*ServiceBusName(InstanceServiceName(service->folded, *unique)));
    }
    // The bus's answer is not looked at: the instance stops serving the name either way, and
    // ReadConnectTarget then refuses calls to it.
    for (const std::string& name : names) {
        sd_bus_release_name(instance.bus(), name.c_str());
        instance.removeService(name);
    }
    instance.rearm();
    return true;
}

}  // namespace dde
