#include "dde/bus/peer_watches.h"

#include "dde/bus/guarded_handler.h"
#include "dde/bus/late_replies.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_instance.h"

namespace dde {

namespace {

constexpr std::uint64_t kCheckTimeoutUs = 5'000'000;

}  // namespace

PeerWatches::~PeerWatches()
{
    for (const auto& [peer, watch] : m_watches)
        m_instance.lateReplies().forget(watch->checkCookie);
}

bool PeerWatches::hold(const std::string& peer)
{
    if (const auto found = m_watches.find(peer); found != m_watches.end()) {
        ++found->second->conversations;
        return true;
    }
    // Not sd_bus_track: its check that the name is there is a synchronous call that takes the
    // first reply to its serial, so that any peer's forged reply made the watch fail.
    auto watch = std::make_unique<Watch>(Watch{this, peer, nullptr, nullptr, 0, 1});
    sd_bus* bus = m_instance.bus();
    const std::string match = "type='signal',sender='org.freedesktop.DBus',"
                              "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                              "member='NameOwnerChanged',arg0='"
                              + peer + "'";
    sd_bus_slot* slot = nullptr;
    // Our own install callback: sd-bus's closes the whole connection when the bus refuses a rule.
    if (sd_bus_add_match_async(bus, &slot, match.c_str(), kGuarded<onNameChanged>,
                               kGuarded<onInstalled>, watch.get())
        < 0)
        return false;
    watch->match.reset(slot);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner")
        < 0)
        return false;
    const MessagePtr call(raw);
    sd_bus_message_set_auto_start(raw, 0);
    if (sd_bus_message_append(raw, "s", peer.c_str()) < 0
        || sd_bus_call_async(bus, &slot, raw, kGuarded<onChecked>, watch.get(), kCheckTimeoutUs)
               < 0)
        return false;
    watch->check.reset(slot);
    sd_bus_message_get_cookie(raw, &watch->checkCookie);
    m_watches.emplace(peer, std::move(watch));
    return true;
}

void PeerWatches::release(const std::string& peer)
{
    const auto found = m_watches.find(peer);
    if (found == m_watches.end() || --found->second->conversations > 0)
        return;
    m_instance.lateReplies().forget(found->second->checkCookie);
    m_watches.erase(found);
}

bool PeerWatches::isChecking(const std::string& peer) const
{
    const auto found = m_watches.find(peer);
    return found != m_watches.end() && found->second->check != nullptr;
}

// The bus says that the peer's unique name has gone: it never comes back.
int PeerWatches::onNameChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!IsFromBus(message) || sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0
        || *newOwner != '\0')
        return 0;
    auto* watch = static_cast<Watch*>(userdata);
    // Copied: the watch goes with the last conversation that ends.
    const std::string peer = watch->peer;
    watch->owner->endConversationsWith(peer, false);
    return 0;
}

// The bus refused the rule (too many, or out of memory): the peer's departure could no longer be
// told, and its conversations end on both sides, each told as an end, rather than wait forever.
int PeerWatches::onInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* watch = static_cast<Watch*>(userdata);
    if (!IsFromCalledPeer(reply, "org.freedesktop.DBus")
        || !sd_bus_message_is_method_error(reply, nullptr))
        return 1;
    const std::string peer = watch->peer;
    watch->owner->endConversationsWith(peer, true);
    return 1;
}

int PeerWatches::onChecked(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* watch = static_cast<Watch*>(userdata);
    PeerWatches* self = watch->owner;
    const std::string peer = watch->peer;
    if (self->checked(peer, reply))
        return 1;
    // Forged by another peer: the bus's own answer is still to come; the watch may have gone by
    // then, and is found by its peer.
    self->m_instance.lateReplies().await(
        self->m_instance.bus(), watch->checkCookie,
        [self, peer](sd_bus_message* late) { return self->checked(peer, late); });
    return 1;
}

// Only the bus's own "no owner" ends the conversations: the peer is gone, or the match tells.
bool PeerWatches::checked(const std::string& peer, sd_bus_message* reply)
{
    const auto found = m_watches.find(peer);
    if (found == m_watches.end())
        return true;
    if (!IsFromCalledPeer(reply, "org.freedesktop.DBus"))
        return false;
    found->second->check.reset();  // answered: nothing more is due from the bus
    if (sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        endConversationsWith(peer, false);
    return true;
}

void PeerWatches::endConversationsWith(const std::string& peer, bool unwatched)
{
    // Their memory lasts while the instance is busy, as it is in every dispatch; a callback may
    // end others, or the instance, meanwhile.
    for (DdeConversation* conversation : m_instance.conversations()) {
        if (m_instance.isShutDown())
            return;
        if (conversation->isEnded() || conversation->peer != peer)
            continue;
        if (unwatched)
            EndedUnwatched(conversation);
        else
            conversation->onPartnerGone(conversation);
    }
}

}  // namespace dde
