#include "tools/ddectl/dde_events.h"

#include "platform/dde/dde_names.h"
#include "platform/dde/dde_protocol.h"
#include "platform/dde/ddeml.h"
#include "platform/text/escape_command.h"
#include "tools/common/wire_text.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace {

std::string text(const char* value)
{
    return value == nullptr ? std::string() : std::string(value);
}

std::string describeBytes(std::string_view bytes, std::uint32_t format)
{
    std::string facts = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte, " : " bytes, ");
    const std::size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos)
        facts += "no NUL";
    else if (nul + 1 == bytes.size())
        facts += "ended by a NUL";
    else
        facts += "NUL at byte " + std::to_string(nul);
    return facts + ", format " + std::to_string(format);
}

std::string errorText(sd_bus_message* message)
{
    const sd_bus_error* error = sd_bus_message_get_error(message);
    if (error == nullptr)
        return "error";
    return text(error->name)
           + (error->message ? std::string(": ") + error->message : std::string());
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
    } else if (sd_bus_message_is_signal(message, dde::protocol::kConversationInterface,
                                        dde::protocol::kDisconnected.name)) {
        ended({text(sd_bus_message_get_sender(message)), text(sd_bus_message_get_path(message))},
              text(sd_bus_message_get_destination(message)), "server");
    } else if (sd_bus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")
               && text(sd_bus_message_get_sender(message)) == "org.freedesktop.DBus") {
        nameOwnerChanged(message);
    }
}

void DdeEventDecoder::call(sd_bus_message* message)
{
    const std::string caller = text(sd_bus_message_get_sender(message));
    const std::string destination = text(sd_bus_message_get_destination(message));
    const std::string path = text(sd_bus_message_get_path(message));
    std::uint64_t serial = 0;
    sd_bus_message_get_cookie(message, &serial);

    // Both connects name the service and topic as the bus names do, folded.
    if (sd_bus_message_is_method_call(message, dde::protocol::kTopicInterface,
                                      dde::protocol::kConnect.name)
        || sd_bus_message_is_method_call(message, dde::protocol::kTopicInterface,
                                         dde::protocol::kConnectNamed.name)) {
        Conversation asked{caller,
                           destination,
                           {},
                           dde::ServiceFromBusName(destination).value_or(""),
                           dde::TopicFromPath(path).value_or("")};
        if (!wanted(asked))
            return;
        m_calls[{caller, serial}] = Call{true, asked, {}, {}};
        m_emit(eventOf(asked, "connect"));
        return;
    }
    if (sd_bus_message_is_method_call(message, dde::protocol::kConversationInterface,
                                      dde::protocol::kDisconnect.name)) {
        ended({destination, path}, caller, "client");
        return;
    }
    if (!sd_bus_message_is_method_call(message, dde::protocol::kConversationInterface,
                                       dde::protocol::kExecute.name))
        return;
    const Conversation conversation = conversationOf(destination, path, caller);
    if (!wanted(conversation))
        return;
    const void* data = nullptr;
    std::size_t size = 0;
    std::uint32_t format = 0;
    if (sd_bus_message_read_array(message, 'y', &data, &size) < 0
        || sd_bus_message_read(message, "u", &format) < 0)
        return;
    const std::string_view bytes(static_cast<const char*>(data), size);
    DdeEvent event = eventOf(conversation, "execute");
    event.bytes = WireToUtf8(EscapeCommand(bytes.substr(0, bytes.find('\0'))));
    event.byteFacts = describeBytes(bytes, format);
    m_calls[{caller, serial}] = Call{false, conversation, event.bytes, event.byteFacts};
    m_emit(event);
}

void DdeEventDecoder::answer(sd_bus_message* message)
{
    std::uint64_t serial = 0;
    if (sd_bus_message_get_reply_cookie(message, &serial) < 0)
        return;
    const auto found = m_calls.find({text(sd_bus_message_get_destination(message)), serial});
    if (found == m_calls.end())
        return;
    const Call call = std::move(found->second);
    m_calls.erase(found);
    const bool failed = sd_bus_message_is_method_error(message, nullptr);
    if (call.isConnect) {
        Conversation opened = call.conversation;
        const char* path = nullptr;
        DdeEvent event;
        if (!failed && sd_bus_message_read(message, "o", &path) >= 0) {
            opened.server = text(sd_bus_message_get_sender(message));
            opened.path = path;
            m_conversations[{opened.server, opened.path}] = opened;
            event = eventOf(opened, "connect answer");
            event.answer = "accepted";
        } else {
            event = eventOf(opened, "connect answer");
            event.answer =
                failed ? "refused (" + errorText(message) + ")" : "refused (a malformed answer)";
        }
        m_emit(event);
        return;
    }
    DdeEvent event = eventOf(call.conversation, "execute answer");
    event.bytes = call.bytes;
    event.byteFacts = call.byteFacts;
    std::uint32_t status = 0;
    if (failed)
        event.answer = "failed (" + errorText(message) + ")";
    else if (sd_bus_message_read(message, "u", &status) < 0)
        event.answer = "failed (a malformed answer)";
    else
        event.answer = status == DDE_FACK    ? "acknowledged"
                       : status == DDE_FBUSY ? "busy"
                                             : "not processed";
    m_emit(event);
}

void DdeEventDecoder::nameOwnerChanged(sd_bus_message* message)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0)
        return;
    if (m_service && dde::ServiceFromBusName(name) == m_service && after[0] != '\0')
        m_serviceOwners.insert(after);
    if (name[0] != ':' || after[0] != '\0')
        return;
    // A server that leaves answers nothing more: its pending executes fail before the end of their
    // conversations, as the library tells its client; the bus's late NoReply is then not repeated.
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (it->second.isConnect || it->second.conversation.server != name) {
            ++it;
            continue;
        }
        DdeEvent event = eventOf(it->second.conversation, "execute answer");
        event.bytes = it->second.bytes;
        event.byteFacts = it->second.byteFacts;
        event.answer = "failed (the server left without answering)";
        it = m_calls.erase(it);
        m_emit(event);
    }
    // A process that leaves ends its conversations on the other side.
    for (auto it = m_conversations.begin(); it != m_conversations.end();) {
        const auto next = std::next(it);
        if (it->second.client == name)
            ended(it->first, name, "client left");
        else if (it->second.server == name)
            ended(it->first, it->second.client, "server left");
        it = next;
    }
    std::erase_if(m_calls, [name](const auto& entry) { return entry.first.first == name; });
    m_serviceOwners.erase(name);
}

void DdeEventDecoder::ended(const Key& key, const std::string& client, const std::string& by)
{
    const auto found = m_conversations.find(key);
    const Conversation conversation = found != m_conversations.end()
                                          ? found->second
                                          : Conversation{client, key.first, key.second, {}, {}};
    if (found != m_conversations.end())
        m_conversations.erase(found);
    if (!wanted(conversation))
        return;
    DdeEvent event = eventOf(conversation, "disconnect");
    event.endedBy = by;
    m_emit(event);
}

DdeEventDecoder::Conversation DdeEventDecoder::conversationOf(const std::string& server,
                                                              const std::string& path,
                                                              const std::string& client)
{
    const auto found = m_conversations.find({server, path});
    if (found != m_conversations.end())
        return found->second;
    // Opened before the monitor began.
    return {client, server, path, {}, {}};
}

bool DdeEventDecoder::wanted(const Conversation& conversation) const
{
    if (!m_service)
        return true;
    if (!conversation.service.empty())
        return conversation.service == *m_service;
    return m_serviceOwners.count(conversation.server) != 0;
}

DdeEvent DdeEventDecoder::eventOf(const Conversation& conversation, std::string name) const
{
    DdeEvent event;
    event.event = std::move(name);
    if (!conversation.path.empty()) {
        const std::size_t slash = conversation.path.rfind('/');
        event.conversation = conversation.server + "/" + conversation.path.substr(slash + 1);
    }
    event.client = conversation.client;
    event.server = conversation.server;
    event.service = WireToUtf8(conversation.service);
    event.topic = WireToUtf8(conversation.topic);
    return event;
}
