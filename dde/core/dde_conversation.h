#pragma once
// A conversation's states and the events that move it between them, and how it ends, on either
// side.

#include <optional>

#include <systemd/sd-bus.h>

#include "dde/ddeml.h"

struct DdeConversation;

namespace dde {

// There is no state for connecting: a conversation is made once its connect has been answered
// (client) or accepted (server).
enum class ConversationState {
    Connected,       // its calls (server) or answers (client) go to the callback: EC_ENABLEALL
    BlockAfterNext,  // EC_ENABLEONE: one more goes to the callback, then it is Blocked
    Blocked,         // EC_DISABLE or CBR_BLOCK in force: calls and answers are held
    Ending,          // the partner ended it or left: its failed completions and XTYP_DISCONNECT
                     // are being given; it is still a live handle, but nothing more is sent
    Ended,           // retired: this side's bookkeeping is gone; its memory lasts while the
                     // instance is busy (Instance::BusyScope)
};

enum class ConversationEvent {
    EnableAll,        // EC_ENABLEALL
    EnableOne,        // EC_ENABLEONE
    Disable,          // EC_DISABLE
    CallbackBlocked,  // a callback answered CBR_BLOCK
    DeliveredOne,     // the delivery that began while it was BlockAfterNext has returned
    PartnerEnded,     // the partner's end, the partner's departure, or the bus lost
    Retired,          // this side's bookkeeping of it ends
};

// Where event leads from from; nothing when it may not happen there. Nothing leaves Ended, and
// an Ending conversation only retires.
constexpr std::optional<ConversationState> NextState(ConversationState from,
                                                     ConversationEvent event)
{
    using State = ConversationState;
    if (from == State::Ended)
        return std::nullopt;
    if (event == ConversationEvent::Retired)
        return State::Ended;
    if (from == State::Ending)
        return std::nullopt;
    switch (event) {
    case ConversationEvent::EnableAll:
        return State::Connected;
    case ConversationEvent::EnableOne:
        return State::BlockAfterNext;
    case ConversationEvent::Disable:
    case ConversationEvent::CallbackBlocked:
    case ConversationEvent::DeliveredOne:
        return State::Blocked;
    case ConversationEvent::PartnerEnded:
        return State::Ending;
    case ConversationEvent::Retired:
        break;
    }
    return std::nullopt;
}

// Ends a conversation from this side (DdeDisconnect): the partner is told, this callback is not.
void DisconnectFromHere(DdeConversation* conversation);
// The partner ended the conversation or left: failed completions, then one XTYP_DISCONNECT.
void EndedByPartner(DdeConversation* conversation, UINT pendingError);
// Calls onGone when the partner's connection leaves the bus, or, later, when it had left already
// (one watch of the instance for each partner: PeerWatches); false when the watch could not be
// made.
using PartnerGone = void (*)(DdeConversation*);
bool WatchPartner(DdeConversation& conversation, PartnerGone onGone);
// The bus refused to watch the partner: the partner is told of the end, and this side gets its
// failed completions and XTYP_DISCONNECT, as after the partner's own end.
void EndedUnwatched(DdeConversation* conversation);

}  // namespace dde
