/*
 * Checks who sent a message, and keeps handlers for replies still awaited, keyed by the call's
 * serial. The first await installs one filter on the connection; onMessage then offers a matching
 * reply to its handler, which stays until it accepts one.
 */
#include "dde/bus/late_replies.h"

#include <cstring>

#include "dde/bus/guarded_handler.h"

namespace dde {

bool IsFromCalledPeer(sd_bus_message* reply, const char* peer)
{
    const char* sender = sd_bus_message_get_sender(reply);
    return sender == nullptr || std::strcmp(sender, peer) == 0
           || std::strcmp(sender, "org.freedesktop.DBus") == 0;
}

bool IsFromBus(sd_bus_message* signal)
{
    const char* sender = sd_bus_message_get_sender(signal);
    // Unlike a reply, a signal without a sender is refused.
    return sender != nullptr && std::strcmp(sender, "org.freedesktop.DBus") == 0;
}

bool LateReplies::await(sd_bus* bus, std::uint64_t cookie, Handler handler)
{
    if (!m_filter) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_filter(bus, &slot, kGuarded<&LateReplies::onMessage>, this) < 0)
            return false;
        m_filter.reset(slot);
    }
    m_waiting[cookie] = std::move(handler);
    return true;
}

int LateReplies::onMessage(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* self = static_cast<LateReplies*>(userdata);
    std::uint64_t cookie = 0;
    // Signals and calls carry no reply serial; returning 0 leaves the message to sd-bus's other
    // handlers.
    if (self->m_waiting.empty() || sd_bus_message_get_reply_cookie(message, &cookie) < 0)
        return 0;
    auto found = self->m_waiting.find(cookie);
    if (found == self->m_waiting.end())
        return 0;
    // A copy: the handler may forget its own entry, or await another.
    const Handler handler = found->second;
    if (!handler(message))
        return 0;
    // Erased by key: the handler may have removed the entry already, which leaves found dangling.
    self->m_waiting.erase(cookie);
    return 1;
}

}  // namespace dde
