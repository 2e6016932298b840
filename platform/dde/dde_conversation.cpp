// A conversation's changes of state, and how it ends, on either side.

#include "platform/dde/dde_conversation.h"

#include "platform/dde/dde_instance.h"
#include "platform/dde/dde_names.h"
#include "platform/dde/dde_protocol.h"

#include <string>

bool DdeConversation::change(dde::ConversationEvent event)
{
    const std::optional<dde::ConversationState> next = dde::NextState(m_state, event);
    if (next)
        m_state = *next;
    return next.has_value();
}

namespace dde {

namespace {

constexpr std::uint64_t kWatchCheckTimeoutUs = 5'000'000;

// The bus says that the partner's unique name has gone: it never comes back.
int OnPartnerNameChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!IsFromBus(message) || sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0
        || *newOwner != '\0')
        return 0;
    auto* conversation = static_cast<DdeConversation*>(userdata);
    conversation->onPartnerGone(conversation);
    return 0;
}

// Only the bus's own "no owner" ends the conversation: it is gone, or the match tells.
bool PartnerWasGone(DdeConversation* conversation, sd_bus_message* reply)
{
    if (!IsFromCalledPeer(reply, "org.freedesktop.DBus"))
        return false;
    if (sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NAME_HAS_NO_OWNER)
        && !conversation->isEnded())
        conversation->onPartnerGone(conversation);
    return true;
}

int OnPartnerChecked(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* conversation = static_cast<DdeConversation*>(userdata);
    if (PartnerWasGone(conversation, reply)) {
        conversation->peerCheck.reset();  // answered: nothing more is due from the bus
        return 1;
    }
    // Forged by another peer: the bus's own answer is still to come.
    // Kept by its handle: the conversation may have gone when the answer comes.
    Instance* instance = conversation->instance;
    instance->lateReplies().await(instance->bus(), conversation->peerCheckCookie,
                                  [handle = conversation->handle](sd_bus_message* late) {
                                      DdeConversation* live = LiveConversation(handle);
                                      return live == nullptr || PartnerWasGone(live, late);
                                  });
    return 1;
}

void TellServer(DdeConversation* conversation)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(conversation->instance->bus(), &raw,
                                       conversation->peer.c_str(), conversation->path.c_str(),
                                       protocol::kConversationInterface, protocol::kDisconnect.name)
        < 0)
        return;
    MessagePtr message(raw);
    sd_bus_message_set_auto_start(raw, 0);
    sd_bus_message_set_expect_reply(raw, 0);
    sd_bus_send(conversation->instance->bus(), raw, nullptr);
}

void TellClient(DdeConversation* conversation)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(conversation->instance->bus(), &raw, conversation->path.c_str(),
                                  protocol::kConversationInterface, protocol::kDisconnected.name)
        < 0)
        return;
    MessagePtr message(raw);
    // Addressed to its client alone: nobody else learns of the conversation.
    sd_bus_message_set_destination(raw, conversation->peer.c_str());
    sd_bus_send(conversation->instance->bus(), raw, nullptr);
}

}  // namespace

void DisconnectFromHere(DdeConversation* conversation)
{
    Instance* instance = conversation->instance;
    if (!instance->busLost()) {
        if (conversation->isClient) {
            TellServer(conversation);
        } else {
            TellClient(conversation);
            // After the end, which completes them at our client; a peer that ignores it is
            // answered.
            conversation->held.refuseAll(SD_BUS_ERROR_UNKNOWN_OBJECT, "the conversation has ended");
        }
    }
    instance->retire(conversation);
    instance->rearm();
}

void EndedByPartner(DdeConversation* conversation, UINT pendingError)
{
    // Told once its running callback has returned, which is never entered again meanwhile.
    if (conversation->callbacksRunning > 0) {
        DispatchLater(*conversation, [pendingError](DdeConversation* live) {
            if (!live->isEnded())
                EndedByPartner(live, pendingError);
        });
        return;
    }
    Instance* instance = conversation->instance;
    // Marked first, so that a callback's own DdeDisconnect of it sends nothing more.
    if (!conversation->change(ConversationEvent::PartnerEnded))
        return;
    while (!conversation->pending.empty()) {
        auto first = conversation->pending.begin();
        const DWORD id = first->first;
        const UINT format = first->second->format;
        conversation->pending.erase(first);
        instance->fail(pendingError);
        instance->call(XTYP_XACT_COMPLETE, format, conversation, conversation->topic, nullptr,
                       nullptr, id, 0);
    }
    instance->call(XTYP_DISCONNECT, 0, conversation, nullptr, nullptr, nullptr, 0, 0);
    instance->retire(conversation);
}

bool WatchPartner(sd_bus* bus, DdeConversation& conversation, PartnerGone onGone)
{
    // Not sd_bus_track: its check that the name is there is a synchronous call that takes the
    // first reply to its serial, so that any peer's forged reply made the watch fail. The match
    // goes first, and the bus answers the check after it has put the match in place: a partner
    // gone before then is told by the answer, one gone after by the match. Nothing waits.
    const std::string match = "type='signal',sender='org.freedesktop.DBus',"
                              "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                              "member='NameOwnerChanged',arg0='"
                              + conversation.peer + "'";
    conversation.onPartnerGone = onGone;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(bus, &slot, match.c_str(), OnPartnerNameChanged, nullptr,
                               &conversation)
        < 0)
        return false;
    conversation.peerWatch.reset(slot);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetNameOwner")
        < 0)
        return false;
    const MessagePtr call(raw);
    sd_bus_message_set_auto_start(raw, 0);
    if (sd_bus_message_append(raw, "s", conversation.peer.c_str()) < 0
        || sd_bus_call_async(bus, &slot, raw, OnPartnerChecked, &conversation, kWatchCheckTimeoutUs)
               < 0)
        return false;
    conversation.peerCheck.reset(slot);
    sd_bus_message_get_cookie(raw, &conversation.peerCheckCookie);
    return true;
}

}  // namespace dde
