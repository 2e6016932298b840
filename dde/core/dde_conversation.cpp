// A conversation's changes of state, and how it ends, on either side.

#include "dde/core/dde_conversation.h"

#include "dde/bus/dde_names.h"
#include "dde/bus/dde_protocol.h"
#include "dde/core/dde_instance.h"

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

namespace {

void TellEnded(DdeConversation* conversation, UINT pendingError);

// The other side of a self-conversation learns of its end from the event loop, as from a
// partner; at DdeUninitialize, which tells nothing, it only ends.
void EndOtherSide(DdeConversation* other)
{
    if (other->change(ConversationEvent::PartnerEnded) && !other->instance->isShutDown())
        DispatchLater(*other,
                      [](DdeConversation* live) { TellEnded(live, DMLERR_NO_CONV_ESTABLISHED); });
}

}  // namespace

void DisconnectFromHere(DdeConversation* conversation)
{
    Instance* instance = conversation->instance;
    if (DdeConversation* other = conversation->otherSide) {
        instance->retire(conversation);
        EndOtherSide(other);
        return;
    }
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

namespace {

// The failed completions and XTYP_DISCONNECT of a conversation that its partner ended: once its
// running callback has returned, which is never entered again meanwhile.
void TellEnded(DdeConversation* conversation, UINT pendingError)
{
    if (conversation->callbacksRunning > 0) {
        DispatchLater(*conversation,
                      [pendingError](DdeConversation* live) { TellEnded(live, pendingError); });
        return;
    }
    Instance* instance = conversation->instance;
    // What the server held behind the running call, the end's own included, is answered: the
    // conversation is gone.
    if (!conversation->isClient && !instance->busLost())
        conversation->held.refuseAll(SD_BUS_ERROR_UNKNOWN_OBJECT, "the conversation has ended");
    while (!conversation->pending.empty()) {
        auto first = conversation->pending.begin();
        const std::unique_ptr<Transaction> transaction = std::move(first->second);
        conversation->pending.erase(first);
        transaction->completeFailed(pendingError);
    }
    instance->call(XTYP_DISCONNECT, 0, conversation, nullptr, nullptr, nullptr, 0,
                   conversation->isSelf ? 1 : 0);
    instance->retire(conversation);
}

}  // namespace

void EndedByPartner(DdeConversation* conversation, UINT pendingError)
{
    // Marked at once, also while one of its callbacks runs: nothing held is delivered after the
    // end, a later call on it is refused, and a callback's own DdeDisconnect sends nothing more.
    if (conversation->change(ConversationEvent::PartnerEnded))
        TellEnded(conversation, pendingError);
}

bool WatchPartner(DdeConversation& conversation, PartnerGone onGone)
{
    conversation.onPartnerGone = onGone;
    conversation.watchesPeer = conversation.instance->peerWatches().hold(conversation.peer);
    return conversation.watchesPeer;
}

void EndedUnwatched(DdeConversation* conversation)
{
    if (conversation->isClient)
        TellServer(conversation);
    else
        TellClient(conversation);
    EndedByPartner(conversation, DMLERR_SYS_ERROR);
}

}  // namespace dde
