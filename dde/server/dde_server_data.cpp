#include "dde/server/dde_server_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/core/dde_answers.h"
#include "dde/core/dde_blocking.h"

namespace dde {

bool FromItsClient(const DdeConversation& conversation, sd_bus_message* call, sd_bus_error* error)
{
    const char* sender = sd_bus_message_get_sender(call);
    if (sender != nullptr && conversation.peer == sender)
        return true;
    sd_bus_error_setf(error, SD_BUS_ERROR_ACCESS_DENIED,
                      "conversation %s belongs to another client", conversation.path.c_str());
    return false;
}

int Admit(const DdeConversation& conversation, sd_bus_message* call, sd_bus_error* error)
{
    // No call reaches an ended conversation: its object goes when it is retired, and while it is
    // Ending (its XTYP_DISCONNECT being told) its instance is inside a callback, whose dispatch
    // does not take the bus's messages; what it held is refused at its end.
    return FromItsClient(conversation, call, error) ? 0 : -EACCES;
}

namespace {

// An item is the client's bytes (Windows-1252, which is no D-Bus string), without a NUL.
int ReadItem(sd_bus_message* call, std::string* item, sd_bus_error* error)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(call, 'y', &bytes, &size);
    if (r < 0)
        return r;
    item->assign(static_cast<const char*>(bytes), size);
    // A NUL only as the first byte: the mark of a name beyond Windows-1252 (dde_wide_names.h).
    if (size > kMaxNameLength || item->find('\0', 1) != std::string::npos)
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                                 "an item holds at most %zu bytes, no NUL but a leading one",
                                 kMaxNameLength);
    return 0;
}

// The item and format that open most calls, on an admitted conversation.
int ReadItemAndFormat(const DdeConversation& conversation, sd_bus_message* call, std::string* item,
                      UINT* format, sd_bus_error* error)
{
    int r = Admit(conversation, call, error);
    if (r < 0 || (r = ReadItem(call, item, error)) < 0)
        return r;
    return sd_bus_message_read(call, "u", format);
}

}  // namespace

std::optional<std::vector<BYTE>> TakeAnswer(Instance& instance, HDDEDATA answer, UINT* format)
{
    DdeData* live = instance.findData(answer);
    if (live == nullptr)
        return std::nullopt;
    std::optional<std::vector<BYTE>> bytes;
    if (live->bytes.size() <= kMaxDataBytes)
        bytes = live->bytes;
    if (live->format != 0)
        *format = live->format;
    if (!live->appOwned)
        instance.releaseData(live);
    return bytes;
}

namespace {

std::vector<AdviseLink>::iterator FindLink(DdeConversation& conversation, const std::string& folded,
                                           UINT format)
{
    return std::find_if(
        conversation.links.begin(), conversation.links.end(),
        [&](const AdviseLink& link) { return link.folded == folded && link.format == format; });
}

// The link, unless a callback ended it or its conversation (whose memory lasts while the post
// keeps the instance busy).
const AdviseLink* OpenLink(DdeConversation* conversation, const std::string& folded, UINT format)
{
    if (conversation->isEnded())
        return nullptr;
    const auto link = FindLink(*conversation, folded, format);
    return link != conversation->links.end() ? &*link : nullptr;
}

void SendAdviseData(DdeConversation& conversation, const AdviseLink& link,
                    const std::vector<BYTE>& bytes)
{
    sd_bus* bus = conversation.instance->bus();
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus, &raw, conversation.path.c_str(),
                                  protocol::kConversationInterface, protocol::kAdviseData.name)
        < 0)
        return;
    const MessagePtr message(raw);
    // Addressed to the link's client alone, as Disconnected is.
    sd_bus_message_set_destination(raw, conversation.peer.c_str());
    const int hasData = link.warm ? 0 : 1;
    // The basic appends, not sd_bus_message_append: no signature to parse for one value.
    if (sd_bus_message_append_array(raw, 'y', link.item.data(), link.item.size()) < 0
        || sd_bus_message_append_basic(raw, 'u', &link.format) < 0
        || sd_bus_message_append_array(raw, 'y', bytes.data(), link.warm ? 0 : bytes.size()) < 0
        || sd_bus_message_append_basic(raw, 'b', &hasData) < 0)
        return;
    sd_bus_send(bus, raw, nullptr);
}

// Each *Call reads its call, delivers it to the callback and answers it: the same path for a call
// held before (CBR_BLOCK, EC_DISABLE). Each On* checks its call before it may be held.

int RequestCall(DdeConversation* conversation, sd_bus_message* call, sd_bus_error* error)
{
    std::string item;
    UINT format = 0;
    int r = ReadItemAndFormat(*conversation, call, &item, &format, error);
    if (r < 0)
        return r;

    Instance* instance = conversation->instance;
    const StringRef itemHandle(*instance, item);
    const HDDEDATA answer = instance->call(XTYP_REQUEST, format, conversation, conversation->topic,
                                           itemHandle.get(), nullptr, 0, 0);
    if (answer == CBR_BLOCK)
        return Block(conversation, call, RequestCall, error);
    const std::optional<std::vector<BYTE>> bytes = TakeAnswer(*instance, answer, &format);

    sd_bus_message* raw = nullptr;
    if ((r = sd_bus_message_new_method_return(call, &raw)) < 0)
        return r;
    const MessagePtr reply(raw);
    const std::vector<BYTE> none;
    const std::vector<BYTE>& sent = bytes ? *bytes : none;
    if ((r = sd_bus_message_append(raw, "u", bytes ? DDE_FACK : DDE_FNOTPROCESSED)) < 0
        || (r = sd_bus_message_append_array(raw, 'y', sent.data(), sent.size())) < 0
        || (r = sd_bus_message_append(raw, "u", format)) < 0)
        return r;
    return sd_bus_send(nullptr, raw, nullptr);
}

int PokeCall(DdeConversation* conversation, sd_bus_message* call, sd_bus_error* error)
{
    std::string item;
    const void* bytes = nullptr;
    std::size_t size = 0;
    UINT format = 0;
    int r = Admit(*conversation, call, error);
    if (r < 0 || (r = ReadItem(call, &item, error)) < 0
        || (r = sd_bus_message_read_array(call, 'y', &bytes, &size)) < 0
        || (r = sd_bus_message_read(call, "u", &format)) < 0)
        return r;
    if (size > kMaxDataBytes)
        return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                 "a poke holds at most %zu bytes", kMaxDataBytes);

    Instance* instance = conversation->instance;
    const StringRef itemHandle(*instance, item);
    const HDDEDATA data =
        instance->makeData(static_cast<const BYTE*>(bytes), DWORD(size), format, false)->handle;
    const HDDEDATA answer = instance->call(XTYP_POKE, format, conversation, conversation->topic,
                                           itemHandle.get(), instance->findData(data), 0, 0);
    instance->releaseData(data);
    if (answer == CBR_BLOCK)
        return Block(conversation, call, PokeCall, error);
    return sd_bus_reply_method_return(call, "u", StatusOfAnswer(answer));
}

int AdviseStartCall(DdeConversation* conversation, sd_bus_message* call, sd_bus_error* error)
{
    std::string item;
    UINT format = 0;
    UINT flags = 0;
    int r = ReadItemAndFormat(*conversation, call, &item, &format, error);
    if (r < 0 || (r = sd_bus_message_read(call, "u", &flags)) < 0)
        return r;
    const std::string folded = FoldCase(item);
    const bool known = FindLink(*conversation, folded, format) != conversation->links.end();
    if (!known && conversation->links.size() >= kMaxLinksPerConversation)
        return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                 "a conversation holds at most %zu links",
                                 kMaxLinksPerConversation);

    Instance* instance = conversation->instance;
    const StringRef itemHandle(*instance, item);
    const HDDEDATA answer = instance->call(XTYP_ADVSTART, format, conversation, conversation->topic,
                                           itemHandle.get(), nullptr, 0, 0);
    if (answer == CBR_BLOCK)
        return Block(conversation, call, AdviseStartCall, error);
    const bool accepted = answer != nullptr;
    // The callback may have ended the conversation, or started the same link meanwhile.
    if (accepted && !conversation->isEnded()) {
        const auto link = FindLink(*conversation, folded, format);
        const bool warm = (flags & XTYPF_NODATA) != 0;
        if (link != conversation->links.end())
            link->warm = warm;
        else
            conversation->links.push_back({item, folded, format, warm});
    }
    return sd_bus_reply_method_return(call, "u", accepted ? DDE_FACK : DDE_FNOTPROCESSED);
}

int AdviseStopCall(DdeConversation* conversation, sd_bus_message* call, sd_bus_error* error)
{
    std::string item;
    UINT format = 0;
    int r = ReadItemAndFormat(*conversation, call, &item, &format, error);
    if (r < 0)
        return r;
    const auto link = FindLink(*conversation, FoldCase(item), format);
    if (link == conversation->links.end())
        return sd_bus_reply_method_return(call, "u", DDE_FNOTPROCESSED);
    conversation->links.erase(link);
    Instance* instance = conversation->instance;
    const StringRef itemHandle(*instance, item);
    instance->call(XTYP_ADVSTOP, format, conversation, conversation->topic, itemHandle.get(),
                   nullptr, 0, 0);
    return sd_bus_reply_method_return(call, "u", DDE_FACK);
}

}  // namespace

int OnRequest(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    std::string item;
    UINT format = 0;
    const int r = ReadItemAndFormat(*conversation, call, &item, &format, error);
    return r < 0 ? r : ServeOrHold(conversation, call, RequestCall, error);
}

int OnPoke(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    std::string item;
    const void* bytes = nullptr;
    std::size_t size = 0;
    int r = Admit(*conversation, call, error);
    if (r < 0 || (r = ReadItem(call, &item, error)) < 0
        || (r = sd_bus_message_read_array(call, 'y', &bytes, &size)) < 0)
        return r;
    // Refused before it is held: a held call keeps its bytes.
    if (size > kMaxDataBytes)
        return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                 "a poke holds at most %zu bytes", kMaxDataBytes);
    return ServeOrHold(conversation, call, PokeCall, error);
}

int OnAdviseStart(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    std::string item;
    UINT format = 0;
    const int r = ReadItemAndFormat(*conversation, call, &item, &format, error);
    return r < 0 ? r : ServeOrHold(conversation, call, AdviseStartCall, error);
}

int OnAdviseStop(sd_bus_message* call, void* userdata, sd_bus_error* error)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    std::string item;
    UINT format = 0;
    const int r = ReadItemAndFormat(*conversation, call, &item, &format, error);
    return r < 0 ? r : ServeOrHold(conversation, call, AdviseStopCall, error);
}

void PostAdvise(Instance& instance, const DdeString* topic, const DdeString* item)
{
    // A callback may uninitialise the instance: its memory lasts until the post returns, also
    // when it was called from outside any callback.
    const Instance::BusyScope busy(instance);
    // Each link due, with its names held: a callback may free the program's handles.
    struct Due {
        HCONV conversation;
        UINT format;
        std::unique_ptr<StringRef> topic;
        std::unique_ptr<StringRef> item;
        ULONG_PTR remaining = 0;  // requests after it of the same topic, item and format
    };
    std::vector<Due> due;
    for (DdeConversation* conversation : instance.conversations()) {
        if (conversation->isClient || conversation->isEnded()
            || (topic != nullptr && conversation->topic->folded != topic->folded))
            continue;
        for (const AdviseLink& link : conversation->links) {
            if (item == nullptr || link.folded == item->folded)
                due.push_back({conversation->handle, link.format,
                               std::make_unique<StringRef>(instance, conversation->topic->text),
                               std::make_unique<StringRef>(instance, link.item)});
        }
    }
    std::map<std::tuple<std::string, std::string, UINT>, ULONG_PTR> later;
    for (auto each = due.rbegin(); each != due.rend(); ++each)
        each->remaining =
            later[{each->topic->get()->folded, each->item->get()->folded, each->format}]++;
    for (const Due& next : due) {
        // A callback may have ended a conversation, or its link, since the list was made.
        DdeConversation* conversation = instance.findConversation(next.conversation);
        if (conversation == nullptr || conversation->isEnded() || instance.isShutDown())
            continue;
        const HDDEDATA answer =
            instance.call(XTYP_ADVREQ, next.format, conversation, next.topic->get(),
                          next.item->get(), nullptr, next.remaining, 0);
        // Sent from the answer's own bytes, which are freed after unless the application's.
        DdeData* data = instance.findData(answer);
        if (data == nullptr)
            continue;
        const AdviseLink* link = OpenLink(conversation, next.item->get()->folded, next.format);
        if (link != nullptr && data->bytes.size() <= kMaxDataBytes)
            SendAdviseData(*conversation, *link, data->bytes);
        if (!data->appOwned)
            instance.releaseData(data);
    }
    instance.rearm();
}

}  // namespace dde
