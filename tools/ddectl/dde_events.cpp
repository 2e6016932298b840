#include "tools/ddectl/dde_events.h"

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/ddeml.h"
#include "tools/common/wire_text.h"

#include <systemd/sd-bus.h>

namespace protocol = dde::protocol;

namespace {

std::string Text(const char* value)
{
    return value == nullptr ? std::string() : std::string(value);
}

std::string FormatFact(std::uint32_t format)
{
    return "format " + std::to_string(format);
}

std::string DescribeBytes(std::string_view bytes, std::uint32_t format)
{
    std::string facts = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte, " : " bytes, ");
    const std::size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos)
        facts += "no NUL";
    else if (nul + 1 == bytes.size())
        facts += "ended by a NUL";
    else
        facts += "NUL at byte " + std::to_string(nul);
    return facts + ", " + FormatFact(format);
}

std::string ErrorText(sd_bus_message* message)
{
    const sd_bus_error* error = sd_bus_message_get_error(message);
    if (error == nullptr)
        return "error";
    return Text(error->name)
           + (error->message ? std::string(": ") + error->message : std::string());
}

// The bytes as Velmo prints a command: up to the first NUL, escaped, so that they stay one line.
void SetBytes(DdeEvent& event, std::string_view bytes, std::uint32_t format)
{
    event.bytes = EscapedWire(bytes.substr(0, bytes.find('\0')));
    event.facts = DescribeBytes(bytes, format);
}

std::string StatusText(std::uint32_t status)
{
    return status == DDE_FACK ? "acknowledged" : status == DDE_FBUSY ? "busy" : "not processed";
}

bool ReadBytes(sd_bus_message* message, std::string_view& bytes)
{
    const void* data = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(message, 'y', &data, &size) < 0)
        return false;
    bytes = std::string_view(static_cast<const char*>(data), size);
    return true;
}

}  // namespace

// A member of our protocol as a monitor shows it.
struct DdeEventDecoder::Kind {
    // Compared by address throughout this code, so it has to point at the protocol's own object
    // and not at a copy.
    const protocol::Method* method;
    const char* interface;
    const char* event;
    bool connects;  // a topic's call, before there is a conversation
};

namespace {

// Both forms of connect share one event name, so a monitor shows them alike.
constexpr DdeEventDecoder::Kind kKinds[] = {
    {&protocol::kConnect, protocol::kTopicInterface, "connect", true},
    {&protocol::kConnectNamed, protocol::kTopicInterface, "connect", true},
    {&protocol::kWildConnect, protocol::kTopicInterface, "wild connect", true},
    {&protocol::kExecute, protocol::kConversationInterface, "execute", false},
    {&protocol::kRequest, protocol::kConversationInterface, "request", false},
    {&protocol::kPoke, protocol::kConversationInterface, "poke", false},
    {&protocol::kAdviseStart, protocol::kConversationInterface, "advise start", false},
    {&protocol::kAdviseStop, protocol::kConversationInterface, "advise stop", false},
    {&protocol::kDisconnect, protocol::kConversationInterface, "disconnect", false},
};

const DdeEventDecoder::Kind* KindOf(sd_bus_message* message)
{
    for (const DdeEventDecoder::Kind& kind : kKinds) {
        if (sd_bus_message_is_method_call(message, kind.interface, kind.method->name))
            return &kind;
    }
    return nullptr;
}

// A transaction's arguments, of the signature that the protocol gives its method.
bool ReadArguments(sd_bus_message* message, const protocol::Method& method, DdeEvent& event)
{
    if (&method != &protocol::kExecute) {
        std::string_view item;
        if (!ReadBytes(message, item))
            return false;
        event.item = WireToUtf8(item);
    }
    const bool carriesData = &method == &protocol::kExecute || &method == &protocol::kPoke;
    std::string_view bytes;
    std::uint32_t format = 0;
    if ((carriesData && !ReadBytes(message, bytes))
        || sd_bus_message_read(message, "u", &format) < 0)
        return false;
    event.format = format;
    if (carriesData)
        SetBytes(event, bytes, format);
    else
        event.facts = FormatFact(format);
    std::uint32_t flags = 0;
    if (&method == &protocol::kAdviseStart) {
        if (sd_bus_message_read(message, "u", &flags) < 0)
            return false;
        event.facts += (flags & XTYPF_NODATA) != 0 ? ", warm link" : ", hot link";
    }
    return true;
}

// A transaction's status, and a request's data, which comes in the format that the server gave it.
bool ReadAnswer(sd_bus_message* message, const protocol::Method& method, DdeEvent& event)
{
    std::uint32_t status = 0;
    if (!sd_bus_message_has_signature(message, method.out)
        || sd_bus_message_read(message, "u", &status) < 0)
        return false;
    if (&method == &protocol::kRequest) {
        std::string_view bytes;
        std::uint32_t format = 0;
        if (!ReadBytes(message, bytes) || sd_bus_message_read(message, "u", &format) < 0)
            return false;
        if (status == DDE_FACK)
            SetBytes(event, bytes, format);
    }
    event.answer = StatusText(status);
    return true;
}

}  // namespace

DdeEventDecoder::DdeEventDecoder(std::optional<std::string> service, Emit emit)
    : m_service(std::move(service)), m_emit(std::move(emit))
{ }

void DdeEventDecoder::take(sd_bus_message* message)
{
    std::uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) < 0)
        return;
    if (type == SD_BUS_MESSAGE_METHOD_CALL) {
        call(message);
    } else if (type == SD_BUS_MESSAGE_METHOD_RETURN || type == SD_BUS_MESSAGE_METHOD_ERROR) {
        answer(message);
    } else if (sd_bus_message_is_signal(message, protocol::kConversationInterface,
                                        protocol::kDisconnected.name)) {
        ended({Text(sd_bus_message_get_sender(message)), Text(sd_bus_message_get_path(message))},
              Text(sd_bus_message_get_destination(message)), "server");
    } else if (sd_bus_message_is_signal(message, protocol::kConversationInterface,
                                        protocol::kAdviseData.name)) {
        adviseData(message);
    } else if (sd_bus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")
               && Text(sd_bus_message_get_sender(message)) == "org.freedesktop.DBus") {
        nameOwnerChanged(message);
    }
}

void DdeEventDecoder::call(sd_bus_message* message)
{
    const std::string caller = Text(sd_bus_message_get_sender(message));
    const std::string destination = Text(sd_bus_message_get_destination(message));
    const std::string path = Text(sd_bus_message_get_path(message));
    std::uint64_t serial = 0;
    sd_bus_message_get_cookie(message, &serial);
    const Kind* kind = KindOf(message);
    if (kind == nullptr)
        return;
    if (kind->method == &protocol::kDisconnect) {
        ended(keyOf(destination, path), caller, "client");
        return;
    }
    // Connects name the service and topic as the bus names do, folded (a server's own name by its
    // service); a wild connect to any topic names none.
    if (kind->connects) {
        Conversation asked{caller,
                           destination,
                           {},
                           dde::ServedService(destination).value_or(""),
                           dde::TopicFromPath(path).value_or("")};
        if (!wanted(asked))
            return;
        const DdeEvent event = eventOf(asked, kind->event);
        m_calls[{caller, serial}] = Call{kind, asked, event};
        m_emit(event);
        return;
    }
    if (!sd_bus_message_has_signature(message, kind->method->in))
        return;
    const Conversation conversation = conversationOf(destination, path, caller);
    if (!wanted(conversation))
        return;
    DdeEvent event = eventOf(conversation, kind->event);
    if (!ReadArguments(message, *kind->method, event))
        return;
    m_calls[{caller, serial}] = Call{kind, conversation, event};
    m_emit(event);
}

void DdeEventDecoder::answer(sd_bus_message* message)
{
    std::uint64_t serial = 0;
    if (sd_bus_message_get_reply_cookie(message, &serial) < 0)
        return;
    const auto found = m_calls.find({Text(sd_bus_message_get_destination(message)), serial});
    if (found == m_calls.end())
        return;
    const Call call = std::move(found->second);
    m_calls.erase(found);
    const bool failed = sd_bus_message_is_method_error(message, nullptr);
    if (call.kind->method == &protocol::kWildConnect) {
        wildConnectAnswer(call, message, failed);
        return;
    }
    if (call.kind->connects) {
        connectAnswer(call, message, failed);
        return;
    }
    DdeEvent event = call.event;
    event.event += " answer";
    if (failed)
        event.answer = "failed (" + ErrorText(message) + ")";
    else if (!ReadAnswer(message, *call.kind->method, event))
        event.answer = "failed (a malformed answer)";
    m_emit(event);
}

void DdeEventDecoder::connectAnswer(const Call& call, sd_bus_message* message, bool failed)
{
    Conversation opened = call.conversation;
    const char* path = nullptr;
    DdeEvent event;
    if (!failed && sd_bus_message_read(message, "o", &path) >= 0) {
        opened.server = Text(sd_bus_message_get_sender(message));
        opened.path = path;
        m_conversations[{opened.server, opened.path}] = opened;
        event = eventOf(opened, "connect answer");
        event.answer = "accepted";
    } else {
        event = eventOf(opened, "connect answer");
        event.answer =
            failed ? "refused (" + ErrorText(message) + ")" : "refused (a malformed answer)";
    }
    m_emit(event);
}

// One conversation per pair that the server offers, each known from here on by its names.
void DdeEventDecoder::wildConnectAnswer(const Call& call, sd_bus_message* message, bool failed)
{
    Conversation asked = call.conversation;
    asked.server = Text(sd_bus_message_get_sender(message));
    DdeEvent event = eventOf(asked, "wild connect answer");
    if (failed) {
        event.answer = "refused (" + ErrorText(message) + ")";
        m_emit(event);
        return;
    }
    event.pairs.emplace();
    bool wellFormed = sd_bus_message_has_signature(message, protocol::kWildConnect.out)
                      && sd_bus_message_enter_container(message, 'a', "(ayayo)") > 0;
    while (wellFormed) {
        const int entered = sd_bus_message_enter_container(message, 'r', "ayayo");
        if (entered == 0)
            break;
        std::string_view service, topic;
        const char* path = nullptr;
        wellFormed = entered > 0 && ReadBytes(message, service) && ReadBytes(message, topic)
                     && sd_bus_message_read(message, "o", &path) >= 0
                     && sd_bus_message_exit_container(message) >= 0;
        if (!wellFormed)
            break;
        const Conversation opened{asked.client, asked.server, path, dde::FoldCase(service),
                                  dde::FoldCase(topic)};
        m_conversations[{opened.server, opened.path}] = opened;
        event.pairs->push_back(
            {WireToUtf8(service), WireToUtf8(topic), eventOf(opened, std::string()).conversation});
    }
    const std::size_t count = event.pairs->size();
    event.answer = !wellFormed  ? "failed (a malformed answer)"
                   : count == 0 ? "offered none"
                                : "offered " + std::to_string(count);
    m_emit(event);
}

void DdeEventDecoder::adviseData(sd_bus_message* message)
{
    if (!sd_bus_message_has_signature(message, protocol::kAdviseData.signature))
        return;
    const Conversation conversation = conversationOf(Text(sd_bus_message_get_sender(message)),
                                                     Text(sd_bus_message_get_path(message)),
                                                     Text(sd_bus_message_get_destination(message)));
    if (!wanted(conversation))
        return;
    std::string_view item;
    std::uint32_t format = 0;
    std::string_view bytes;
    int hasData = 0;
    if (!ReadBytes(message, item) || sd_bus_message_read(message, "u", &format) < 0
        || !ReadBytes(message, bytes) || sd_bus_message_read(message, "b", &hasData) < 0)
        return;
    DdeEvent event = eventOf(conversation, "advise data");
    event.item = WireToUtf8(item);
    event.format = format;
    if (hasData != 0)
        SetBytes(event, bytes, format);
    else
        event.facts = FormatFact(format) + ", warm link: no data";
    m_emit(event);
}

void DdeEventDecoder::nameOwnerChanged(sd_bus_message* message)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0)
        return;
    // Remembers who owns the wanted service, for conversations whose service is not known;
    // wanted() falls back on this set. It has to come before the return below, which drops changes
    // of well-known names.
    if (m_service && dde::ServiceFromBusName(name) == m_service && after[0] != '\0')
        m_serviceOwners.insert(after);
    // Only a unique name, which starts with ":", that has no new owner means that a process left
    // the bus.
    if (name[0] != ':' || after[0] != '\0')
        return;
    // A server that leaves answers nothing more: its pending transactions fail before the end of
    // their conversations, as the library tells its client; the bus's late NoReply is then not
    // repeated.
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        // A pending connect is kept, so that an error reply that still comes is reported as
        // refused.
        if (it->second.kind->connects || it->second.conversation.server != name) {
            ++it;
            continue;
        }
        DdeEvent event = it->second.event;
        event.event += " answer";
        event.answer = "failed (the server left without answering)";
        it = m_calls.erase(it);
        m_emit(event);
    }
    // A process that leaves ends its conversations on the other side.
    for (auto it = m_conversations.begin(); it != m_conversations.end();) {
        // Taken first, because ended() erases the entry that it points to.
        const auto next = std::next(it);
        if (it->second.client == name)
            ended(it->first, name, "client left");
        else if (it->second.server == name)
            ended(it->first, it->second.client, "server left");
        it = next;
    }
    // Nobody is left to receive these answers. The entries are found by caller, while the loop
    // above went by server.
    std::erase_if(m_calls, [name](const auto& entry) { return entry.first.first == name; });
    m_serviceOwners.erase(name);
}

// Both key and client may refer into the map entry that is erased here, as they do when
// nameOwnerChanged() calls. The conversation is therefore copied first, and neither reference may
// be read after the erase. An unknown conversation is still reported, with the names given and no
// service or topic.
void DdeEventDecoder::ended(const Key& key, const std::string& client, const std::string& by)
{
    const auto found = m_conversations.find(key);
    const Conversation conversation = found != m_conversations.end()
                                          ? found->second
                                          : Conversation{client, key.first, key.second, {}, {}};
    if (found != m_conversations.end())
        m_conversations.erase(found);
    // Asked after the erase, so that an entry is forgotten even when its end is not shown.
    if (!wanted(conversation))
        return;
    DdeEvent event = eventOf(conversation, "disconnect");
    event.endedBy = by;
    m_emit(event);
}

// Returns a copy, and does not store a conversation it didn't know. Its empty service makes
// wanted() judge it by the server's name instead.
DdeEventDecoder::Conversation DdeEventDecoder::conversationOf(const std::string& server,
                                                              const std::string& path,
                                                              const std::string& client)
{
    const auto found = m_conversations.find(keyOf(server, path));
    if (found != m_conversations.end())
        return found->second;
    // Opened before the monitor began.
    return {client, server, path, {}, {}};
}

// Our library calls a conversation at its server's unique name; a client made by hand (gdbus,
// busctl) may call it at the service's well-known name, which one server owns at a time.
DdeEventDecoder::Key DdeEventDecoder::keyOf(const std::string& server,
                                            const std::string& path) const
{
    // Only a service's bus name gets this search by path and service; for a unique name, or when
    // nothing matches, the pair is used as given.
    if (const std::optional<std::string> service = dde::ServiceFromBusName(server)) {
        for (const auto& [key, conversation] : m_conversations) {
            if (key.second == path && conversation.service == *service)
                return key;
        }
    }
    return {server, path};
}

// A known service decides alone. The comparison is exact and the stored names are folded, so
// m_service has to be folded as well.
bool DdeEventDecoder::wanted(const Conversation& conversation) const
{
    if (!m_service)
        return true;
    if (!conversation.service.empty())
        return conversation.service == *m_service;
    // Owners are known only from the name changes seen so far.
    return m_serviceOwners.count(conversation.server) != 0;
}

DdeEvent DdeEventDecoder::eventOf(const Conversation& conversation, std::string name) const
{
    DdeEvent event;
    event.event = std::move(name);
    if (!conversation.path.empty()) {
        // Server ":1.42" with a path ending in "/7" gives ":1.42/7"; the rest of the path is
        // dropped from the name.
        const std::size_t slash = conversation.path.rfind('/');
        event.conversation = conversation.server + "/" + conversation.path.substr(slash + 1);
    }
    event.client = conversation.client;
    event.server = conversation.server;
    // Service and topic are held as wire bytes and become UTF-8 only here, for display.
    event.service = WireToUtf8(conversation.service);
    event.topic = WireToUtf8(conversation.topic);
    return event;
}
