// The server's side of the connects that carry the client's spelling, and of wildcard connects.

#include <cstring>
#include <string_view>

#include "dde/bus/dde_names.h"
#include "dde/server/dde_server.h"

namespace dde {

namespace {

// Names travel as byte arrays, so they can hold bytes that a D-Bus string, which must be UTF-8
// without zero bytes, could not carry. The bytes are copied, so the name does not depend on the
// message.
int ReadName(sd_bus_message* call, std::string& name)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(call, 'y', &bytes, &size);
    if (r >= 0)
        name.assign(static_cast<const char*>(bytes), size);
    return r;
}

// True when the spelling folds to the given name, which must be folded already: "Velmo" spells
// "velmo". The length is tested first, so an overlong spelling is turned down without being
// folded.
bool Spells(const std::string& spelling, const std::string& folded)
{
    return spelling.size() <= kMaxNameLength && FoldCase(spelling) == folded;
}

// The service called, spelt as its service or as the name it was called at.
bool SpellsService(const std::string& spelling, const ConnectTarget& target)
{
    return Spells(spelling, target.service) || Spells(spelling, target.calledAs);
}

// A connect that names its service and topic: whom it asks, the two spellings, the context.
struct NamedConnect {
    ConnectTarget target;
    std::string service;
    std::string topic;
    CONVCONTEXT context{};
};

// Reads the target from the header, then service, topic and context in the order they are sent;
// the first failure skips the rest. The result is set when everything has been read, so a caller
// may use it after any return that is not negative.
int ReadNamedConnect(const Instance& instance, sd_bus_message* call, sd_bus_error* error,
                     std::optional<NamedConnect>& read)
{
    std::optional<ConnectTarget> target = ReadConnectTarget(instance, call, error);
    if (!target)
        return -EINVAL;
    NamedConnect named{std::move(*target), {}, {}, {}};
    int r = ReadName(call, named.service);
    if (r >= 0)
        r = ReadName(call, named.topic);
    if (r >= 0)
        r = ReadContext(call, named.context);
    if (r >= 0)
        read = std::move(named);
    return r;
}

int WrongNames(sd_bus_error* error)
{
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS,
                            "the names are not those of the bus name and the path");
}

// The pairs of a XTYP_WILDCONNECT answer that this call may open: handles of this instance, of
// the service called and of the topic asked for. The answer is the library's unless app-owned.
struct OfferedPair {
    DdeString* service;
    DdeString* topic;
};

// Filters the callback's answer down to pairs this client may have. No data gives no pairs. Pairs
// for another service or topic are skipped without an error, while a pair listed twice is kept
// twice and opens two conversations.
std::vector<OfferedPair> OfferedPairs(Instance& instance, HDDEDATA answer,
                                      const ConnectTarget& target)
{
    std::vector<OfferedPair> offered;
    DdeData* data = instance.findData(answer);
    if (data == nullptr)
        return offered;
    // Stops at a pair of two null handles or where no whole pair is left: with 16-byte pairs and
    // 40 bytes, those at 0 and 16 are read and the last 8 bytes ignored. The pair is copied out
    // because the byte buffer need not be aligned for it.
    for (std::size_t at = 0; at + sizeof(HSZPAIR) <= data->bytes.size(); at += sizeof(HSZPAIR)) {
        HSZPAIR pair{};
        std::memcpy(&pair, data->bytes.data() + at, sizeof pair);
        if (pair.hszSvc == nullptr && pair.hszTopic == nullptr)
            break;
        DdeString* service = instance.findString(pair.hszSvc);
        DdeString* topic = instance.findString(pair.hszTopic);
        if (service != nullptr && topic != nullptr && service->folded == target.service
            && (!target.topic || topic->folded == *target.topic))
            offered.push_back({service, topic});
    }
    if (!data->appOwned)
        instance.releaseData(data);
    return offered;
}

// Sends one array entry for each conversation: service bytes, topic bytes and object path. An
// empty list is sent as an empty array, which is an ordinary answer, not an error. From the first
// failure on, r stays negative, the remaining steps are skipped and nothing is sent.
int ReplyWithConversations(sd_bus_message* call, const std::vector<DdeConversation*>& opened)
{
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(call, &raw);
    if (r < 0)
        return r;
    // Takes over the message, so it is released on each return below.
    const MessagePtr reply(raw);
    r = sd_bus_message_open_container(raw, 'a', "(ayayo)");
    for (const DdeConversation* conversation : opened) {
        const std::string& service = conversation->service->text;
        const std::string& topic = conversation->topic->text;
        if (r >= 0)
            r = sd_bus_message_open_container(raw, 'r', "ayayo");
        if (r >= 0)
            r = sd_bus_message_append_array(raw, 'y', service.data(), service.size());
        if (r >= 0)
            r = sd_bus_message_append_array(raw, 'y', topic.data(), topic.size());
        if (r >= 0)
            r = sd_bus_message_append(raw, "o", conversation->path.c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(raw);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(raw);
    return r < 0 ? r : sd_bus_send(nullptr, raw, nullptr);
}

}  // namespace

int OnConnectNamed(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* instance = static_cast<Instance*>(userdata);
    std::optional<NamedConnect> named;
    if (const int r = ReadNamedConnect(*instance, call, error, named); r < 0)
        return r;
    // The names in the arguments must agree with the address the call was sent to; they add the
    // client's spelling and cannot redirect the call. At the topic root there is no topic to
    // compare with, so a named connect is refused there.
    const ConnectTarget& target = named->target;
    if (!target.topic || !SpellsService(named->service, target)
        || !Spells(named->topic, *target.topic))
        return WrongNames(error);
    // Called at its own name, the server is asked for its service.
    const std::string& service =
        Spells(named->service, target.service) ? named->service : target.service;
    return AnswerConnect(*instance, call, target, service, named->topic, named->context, error);
}

// Opens as many conversations as the callback offers and the limits allow, then answers with all
// of them at once. The confirms come after that one reply.
int OnWildConnect(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* instance = static_cast<Instance*>(userdata);
    std::optional<NamedConnect> named;
    if (const int r = ReadNamedConnect(*instance, call, error, named); r < 0)
        return r;
    const ConnectTarget& target = named->target;
    const std::string& service = named->service;
    const std::string& topic = named->topic;
    const CONVCONTEXT& context = named->context;
    // An empty service spelling: the client named no service; at the topic root, no topic.
    if ((!service.empty() && !SpellsService(service, target))
        || (target.topic ? !Spells(topic, *target.topic) : !topic.empty()))
        return WrongNames(error);
    // These stay empty for a name the client left open, and the callback then gets a null handle
    // in its place. They live to the end of the function, so the handles hold through the callback
    // and the opening of conversations.
    std::optional<StringRef> serviceName, topicName;
    if (!service.empty())
        serviceName.emplace(*instance, Spells(service, target.service) ? service : target.service);
    if (target.topic)
        topicName.emplace(*instance, topic);
    CONVCONTEXT passed = context;
    const HDDEDATA answer =
        instance->call(XTYP_WILDCONNECT, 0, nullptr, topicName ? topicName->get() : nullptr,
                       serviceName ? serviceName->get() : nullptr, nullptr,
                       reinterpret_cast<ULONG_PTR>(&passed), 0);

    std::vector<DdeConversation*> opened;
    for (const OfferedPair& pair : OfferedPairs(*instance, answer, target)) {
        // Tested anew for each pair, since every conversation just opened counts towards the
        // limits. Reaching one ends the loop without an error: with room for two and three pairs
        // offered, the client gets two.
        if (instance->isShutDown() || !HasRoomFor(*instance, target.client, nullptr))
            break;
        DdeConversation* conversation =
            AcceptConversation(*instance, target.client, pair.service, pair.topic, context);
        if (conversation == nullptr)
            break;
        opened.push_back(conversation);
    }
    const int sent = ReplyWithConversations(call, opened);
    // If the reply could not be sent, the client knows none of the paths, so all are retired.
    // Otherwise each is watched and then confirmed; isLive comes before isEnded because the latter
    // reads the conversation itself, which may be gone.
    for (DdeConversation* conversation : opened) {
        if (sent < 0)
            instance->retire(conversation);
        // A confirm's callback may have ended the next one already.
        else if (instance->isLive(*conversation) && !conversation->isEnded()
                 && WatchClient(*conversation))
            instance->call(XTYP_CONNECT_CONFIRM, 0, conversation, conversation->topic,
                           conversation->service, nullptr, 0, 0);
    }
    return sent < 0 ? sent : 1;
}

}  // namespace dde
