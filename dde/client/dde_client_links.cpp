#include "dde/client/dde_client_links.h"

#include <algorithm>

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/bus/guarded_handler.h"
#include "dde/core/dde_blocking.h"
#include "dde/server/dde_server_data.h"

namespace dde {

namespace {

// Reads the data and delivers its XTYP_ADVDATA: the same path for data held before.
int DeliverAdviseData(DdeConversation* conversation, sd_bus_message* message, sd_bus_error*)
{
    const void* itemBytes = nullptr;
    std::size_t itemSize = 0;
    UINT format = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    int hasData = 0;
    if (sd_bus_message_read_array(message, 'y', &itemBytes, &itemSize) < 0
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

// Held, as the conversation's completions are, while it is disabled or one of its callbacks runs.
int OnAdviseData(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    const char* path = sd_bus_message_get_path(message);
    if (sd_bus_message_is_signal(message, protocol::kConversationInterface,
                                 protocol::kAdviseData.name)
        && path != nullptr && conversation->path == path && !conversation->isEnded()
        && sender != nullptr && conversation->peer == sender)
        CompleteOrHold(conversation, message, DeliverAdviseData);
    return 0;
}

}  // namespace

// The signal is addressed to this client, which the bus delivers whatever its match rules: a
// filter of this connection sees it, and the bus keeps no rule for it (which would not keep out
// another peer's signal to us anyway).
bool WatchAdvise(DdeConversation& conversation)
{
    if (conversation.adviseWatch)
        return true;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_filter(conversation.instance->bus(), &slot, kGuarded<OnAdviseData>,
                          &conversation)
        < 0)
        return false;
    conversation.adviseWatch.reset(slot);
    return true;
}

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

}  // namespace dde
