/*
 * Runs the client's request, poke and advise transactions over sd-bus and receives the data of
 * advise links. DataTransaction builds the call, then either waits for the reply or hands the call
 * to SendAsync, whose outcome goes to Complete and the XTYP_XACT_COMPLETE callback. Both ways read
 * the reply with ReadAnswer and record an accepted link with AddLink. The conversation's link list
 * is shared state: OnAdviseData passes a signal to the callback if it matches an entry there.
 * Callbacks and waiting calls can end a conversation, so values needed afterwards are copied out
 * first.
 */
#include "platform/dde/dde_transaction.h"

#include <algorithm>
#include <cerrno>

#include "platform/dde/dde_client.h"
#include "platform/dde/dde_names.h"
#include "platform/dde/dde_protocol.h"
#include "platform/dde/dde_server_data.h"
#include "platform/dde/sync_call.h"

namespace dde {

namespace {

constexpr UINT kStartFlags = XTYPF_NODATA | XTYPF_ACKREQ;

// Takes the flags off an advise start so that it compares equal to XTYP_ADVSTART: 0x1034 (warm)
// gives 0x1030. Other types come back unchanged.
UINT BaseType(UINT type)
{
    return (type & ~kStartFlags) == XTYP_ADVSTART ? XTYP_ADVSTART : type;
}

struct Answer {
    UINT error = DMLERR_NO_ERROR;
    UINT status = 0;
    std::vector<BYTE> bytes;
    UINT format = 0;
};

// Reads the status word, then for a request the data and its format, in message order. If a read
// fails or the data passes kMaxDataBytes, the status becomes 0 and no bytes are kept, so the
// caller gets the error that belongs to a status of 0. The bytes are copied because the array read
// points into the reply.
Answer ReadAnswer(UINT type, sd_bus_message* reply)
{
    Answer answer;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        answer.error = StatusOf(sd_bus_message_get_error(reply));
        return answer;
    }
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read(reply, "u", &answer.status) < 0
        || (type == XTYP_REQUEST
            && (sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0
                || sd_bus_message_read(reply, "u", &answer.format) < 0 || size > kMaxDataBytes)))
        answer.status = 0;
    else if (size > 0)
        answer.bytes.assign(static_cast<const BYTE*>(bytes),
                            static_cast<const BYTE*>(bytes) + size);
    answer.error = ErrorOfStatus(answer.status);
    return answer;
}

UINT TimeoutError(UINT type)
{
    switch (BaseType(type)) {
    case XTYP_REQUEST:
        return DMLERR_DATAACKTIMEOUT;
    case XTYP_POKE:
        return DMLERR_POKEACKTIMEOUT;
    case XTYP_ADVSTOP:
        return DMLERR_UNADVACKTIMEOUT;
    }
    return DMLERR_ADVACKTIMEOUT;
}

// Sees messages of the whole connection, so it first picks out the signal on this conversation's
// path. It returns 0 in every case, which lets sd-bus pass the message on to other filters and
// handlers, such as those of other conversations.
int OnAdviseData(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    const char* path = sd_bus_message_get_path(message);
    if (!sd_bus_message_is_signal(message, protocol::kConversationInterface,
                                  protocol::kAdviseData.name)
        || path == nullptr || conversation->path != path)
        return 0;
    const void* itemBytes = nullptr;
    std::size_t itemSize = 0;
    UINT format = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    int hasData = 0;
    // The arguments are read in message order: item, format, data, and whether there is data. That
    // last flag tells an empty value from no data at all.
    if (conversation->isEnded() || sender == nullptr || conversation->peer != sender
        || sd_bus_message_read_array(message, 'y', &itemBytes, &itemSize) < 0
        || sd_bus_message_read_basic(message, 'u', &format) < 0
        || sd_bus_message_read_array(message, 'y', &bytes, &size) < 0
        || sd_bus_message_read_basic(message, 'b', &hasData) < 0 || size > kMaxDataBytes)
        return 0;
    const std::string folded = FoldCase(std::string(static_cast<const char*>(itemBytes), itemSize));
    const auto link = std::find_if(
        conversation->links.begin(), conversation->links.end(),
        [&](const AdviseLink& known) { return known.folded == folded && known.format == format; });
    // Only a link that this client started, and goes on with, gets data.
    if (link == conversation->links.end())
        return 0;
    Instance* instance = conversation->instance;
    // A handle is made just for a hot link with data; otherwise the callback gets null. After the
    // callback neither link nor conversation is touched, since either may be gone by then.
    const DdeData* data =
        hasData && !link->warm
            ? instance->makeData(static_cast<const BYTE*>(bytes), DWORD(size), format, false)
            : nullptr;
    const HDDEDATA handle = data != nullptr ? data->handle : nullptr;
    const StringRef itemHandle(*instance, link->item);
    instance->call(XTYP_ADVDATA, format, conversation, conversation->topic, itemHandle.get(), data,
                   0, 0);
    instance->releaseData(handle);
    return 0;
}

// Data of the conversation's own server alone, on its path. The signal is addressed to this
// client, which the bus delivers whatever its match rules: a filter of this connection sees it,
// and the bus keeps no rule for it (which would not keep out another peer's signal to us anyway).
bool WatchAdvise(DdeConversation& conversation)
{
    if (conversation.adviseWatch)
        return true;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_filter(conversation.instance->bus(), &slot, OnAdviseData, &conversation) < 0)
        return false;
    // The filter holds a bare pointer to the conversation, so the conversation owns the slot:
    // releasing the slot removes the filter.
    conversation.adviseWatch.reset(slot);
    return true;
}

// Keeps one entry for a folded item and format: starting the same link again just sets it warm or
// hot. The flags may be a whole transaction type, as the XTYPF_NODATA bit is part of it: 0x1034 is
// warm, 0x1030 is not.
void AddLink(DdeConversation& conversation, const std::string& item, UINT format, UINT flags)
{
    const std::string folded = FoldCase(item);
    const bool warm = (flags & XTYPF_NODATA) != 0;
    for (AdviseLink& link : conversation.links) {
        if (link.folded == folded && link.format == format) {
            link.warm = warm;
            return;
        }
    }
    conversation.links.push_back({item, folded, format, warm});
}

void RemoveLink(DdeConversation& conversation, const std::string& item, UINT format)
{
    const std::string folded = FoldCase(item);
    std::erase_if(conversation.links, [&](const AdviseLink& link) {
        return link.folded == folded && link.format == format;
    });
}

// Builds the body as item, data for a poke, format, and flags for an advise start; null if a step
// fails. The item goes as a byte array, since a D-Bus string may hold neither a NUL nor bytes that
// are not UTF-8.
MessagePtr MakeCall(DdeConversation& conversation, UINT type, const std::string& item, UINT format,
                    const std::vector<BYTE>& bytes)
{
    // An advise start with flags equals none of the types tested here, so kAdviseStart has to be
    // the last choice.
    const protocol::Method& method = type == XTYP_REQUEST   ? protocol::kRequest
                                     : type == XTYP_POKE    ? protocol::kPoke
                                     : type == XTYP_ADVSTOP ? protocol::kAdviseStop
                                                            : protocol::kAdviseStart;
    MessagePtr call =
        NewCall(conversation.instance->bus(), conversation.peer.c_str(), conversation.path.c_str(),
                protocol::kConversationInterface, method.name);
    if (!call || sd_bus_message_append_array(call.get(), 'y', item.data(), item.size()) < 0)
        return nullptr;
    sd_bus_message* raw = call.get();
    int r = 0;
    if (type == XTYP_POKE)
        r = sd_bus_message_append_array(raw, 'y', bytes.data(), bytes.size());
    if (r >= 0)
        r = sd_bus_message_append(raw, "u", format);
    if (r >= 0 && BaseType(type) == XTYP_ADVSTART)
        r = sd_bus_message_append(raw, "u", type & kStartFlags);
    return r < 0 ? nullptr : std::move(call);
}

void Complete(PendingExecute& pending, sd_bus_message* reply)
{
    DdeConversation* conversation = pending.conversation;
    Instance* instance = conversation->instance;
    // Copied because erasing the entry destroys pending itself; the reference must not be used
    // after that.
    const DWORD id = pending.id;
    const UINT type = pending.type;
    const UINT format = pending.format;
    const std::string item = pending.item;
    Answer answer = ReadAnswer(BaseType(type), reply);
    // Forgotten before the callback runs, which may end the conversation.
    conversation->pending.erase(id);
    const DdeData* data = nullptr;
    if (answer.error != DMLERR_NO_ERROR) {
        instance->fail(answer.error);
    } else if (type == XTYP_REQUEST) {
        data = instance->makeData(answer.bytes.data(), DWORD(answer.bytes.size()),
                                  answer.format != 0 ? answer.format : format, false);
    } else {
        if (BaseType(type) == XTYP_ADVSTART)
            AddLink(*conversation, item, format, type);
        data = instance->acknowledgedData();
    }
    const HDDEDATA handle = data != nullptr ? data->handle : nullptr;
    const StringRef itemHandle(*instance, item);
    instance->call(XTYP_XACT_COMPLETE, format, conversation, conversation->topic, itemHandle.get(),
                   data, id, answer.status);
    // A request's data is the callback's to read, not to keep.
    if (type == XTYP_REQUEST)
        instance->releaseData(handle);
}

HDDEDATA SendAsync(DdeConversation& conversation, sd_bus_message* call, UINT type,
                   const std::string& item, UINT format, DWORD* result)
{
    Instance& instance = *conversation.instance;
    auto pending = std::make_unique<PendingExecute>();
    pending->conversation = &conversation;
    pending->id = instance.nextTransactionId();
    pending->format = format;
    pending->type = type;
    pending->item = item;
    pending->complete = Complete;
    sd_bus_slot* slot = nullptr;
    // No timeout: it ends with its answer, the server's end, or DdeUninitialize.
    const int sent =
        sd_bus_call_async(instance.bus(), &slot, call, OnExecuteReply, pending.get(), UINT64_MAX);
    instance.rearm();
    if (sent < 0) {
        instance.fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    pending->reply.reset(slot);
    // The cookie exists once sending has sealed the message, so it cannot be read earlier.
    sd_bus_message_get_cookie(call, &pending->cookie);
    if (result != nullptr)
        *result = pending->id;
    // The move hands over the pointer and leaves the object in place, so the address that sd-bus
    // holds as userdata stays good.
    conversation.pending.emplace(pending->id, std::move(pending));
    return instance.acknowledged();
}

}  // namespace

// item must not be null. The order of steps matters for links: a start is watched before the call
// goes out, so a failure to watch leaves no link at the server, and a stop removes the link here
// even if the call then fails.
HDDEDATA DataTransaction(DdeConversation& conversation, UINT type, DdeString* item, UINT format,
                         const std::vector<BYTE>& bytes, DWORD timeout, DWORD* result)
{
    Instance& instance = *conversation.instance;
    const UINT base = BaseType(type);
    const std::string itemText = item->text;
    // Only the link's own server may feed it; the link ends here first, so nothing more arrives.
    if (base == XTYP_ADVSTART && !WatchAdvise(conversation)) {
        instance.fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    if (base == XTYP_ADVSTOP)
        RemoveLink(conversation, itemText, format);
    MessagePtr call = MakeCall(conversation, type, itemText, format, bytes);
    if (!call) {
        instance.fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    if (timeout == TIMEOUT_ASYNC)
        return SendAsync(conversation, call.get(), type, itemText, format, result);

    BusError error;
    MessagePtr reply;
    bool timedOut = false;
    // The conversation may end, and go, while the call waits: it is found again by its handle.
    const HCONV handle = conversation.handle;
    const int called =
        CallTransaction(instance, call.get(), timeout, error.get(), reply, &timedOut);
    if (called < 0) {
        instance.fail(timedOut ? TimeoutError(type) : StatusOf(error.get()));
        return nullptr;
    }
    Answer answer = ReadAnswer(base, reply.get());
    // Written before the error check, so a refused transaction still reports its status word. When
    // the call itself failed, result keeps its old value.
    if (result != nullptr)
        *result = answer.status;
    if (answer.error != DMLERR_NO_ERROR) {
        instance.fail(answer.error);
        return nullptr;
    }
    // If the conversation went during the wait, no link is recorded, yet the server's
    // acknowledgement still counts as success.
    DdeConversation* live = instance.findConversation(handle);
    if (base == XTYP_ADVSTART && live != nullptr)
        AddLink(*live, itemText, format, type);
    // Here the handle is left to the caller; Complete, by contrast, releases it after its
    // callback.
    if (base == XTYP_REQUEST)
        return instance
            .makeData(answer.bytes.data(), DWORD(answer.bytes.size()),
                      answer.format != 0 ? answer.format : format, false)
            ->handle;
    return instance.acknowledged();
}

}  // namespace dde
