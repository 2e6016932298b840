#include "dde/core/dde_blocking.h"

#include "dde/bus/dde_protocol.h"
#include "dde/core/dde_conversation.h"

namespace dde {

namespace {

// A held call is answered by its handler; an error of the handler is answered here, as sd-bus
// answers it for a call that it is dispatching. A held answer of the client's needs none.
void AnswerFailure(sd_bus_message* call, int result, const sd_bus_error* error)
{
    if (!sd_bus_message_is_method_call(call, nullptr, nullptr))
        return;
    if (sd_bus_error_is_set(error))
        sd_bus_reply_method_error(call, error);
    else if (result < 0)
        sd_bus_reply_method_errno(call, result, nullptr);
}

int Deliver(DdeConversation* conversation, sd_bus_message* call, HeldCalls::Handler handler,
            sd_bus_error* error)
{
    // A held call was read once already, when it arrived.
    sd_bus_message_rewind(call, 1);
    const bool once = conversation->blocksAfterNext();
    const int result = handler(conversation, call, error);
    if (once)
        conversation->change(ConversationEvent::DeliveredOne);
    return result;
}

void DeliverHeld(DdeConversation* conversation)
{
    while (!conversation->isEnded() && !conversation->isBlocked()) {
        std::optional<HeldCalls::Held> next = conversation->held.takeFirst();
        if (!next)
            return;
        BusError error;
        const int result = Deliver(conversation, next->call.get(), next->handler, error.get());
        AnswerFailure(next->call.get(), result, error.get());
    }
}

// Calls and answers wait while the conversation is disabled, behind those held before them, and
// while one of its callbacks runs, which is never entered again for its conversation.
bool MustWait(const DdeConversation& conversation)
{
    return conversation.isBlocked() || !conversation.held.isEmpty()
           || conversation.callbacksRunning > 0;
}

// What the server holds for the conversation's client, over all their conversations.
std::size_t HeldBytesOfClient(const DdeConversation& conversation)
{
    std::size_t bytes = 0;
    for (const DdeConversation* each : conversation.instance->conversations()) {
        if (!each->isClient && each->peer == conversation.peer)
            bytes += each->held.bytes();
    }
    return bytes;
}

}  // namespace

// From the event loop, never from inside the caller's callback: DdeEnableCallback may be called
// there, and its instance's connection may be dispatching.
void DeliverHeldLater(DdeConversation& conversation)
{
    DispatchLater(conversation, DeliverHeld);
}

int ServeOrHold(DdeConversation* conversation, sd_bus_message* call, HeldCalls::Handler handler,
                sd_bus_error* error)
{
    if (!MustWait(*conversation))
        return Deliver(conversation, call, handler, error);
    if (conversation->held.isFull())
        return sd_bus_error_setf(error, protocol::kErrorBusy,
                                 "a blocked conversation holds at most %zu calls", kMaxHeldCalls);
    if (HeldBytesOfClient(*conversation) + HeldCalls::bytesOf(call) > kMaxHeldBytesPerClient)
        return sd_bus_error_setf(error, protocol::kErrorBusy,
                                 "a server holds at most %zu bytes of calls for one client",
                                 kMaxHeldBytesPerClient);
    conversation->held.hold(call, handler);
    return 1;
}

int Block(DdeConversation* conversation, sd_bus_message* call, HeldCalls::Handler handler,
          sd_bus_error* error)
{
    if (!conversation->change(ConversationEvent::CallbackBlocked))
        return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "the conversation has ended");
    conversation->held.hold(call, handler, true);
    return 1;
}

void CompleteOrHold(DdeConversation* conversation, sd_bus_message* reply,
                    HeldCalls::Handler handler)
{
    if (MustWait(*conversation)) {
        conversation->held.hold(reply, handler);
        return;
    }
    BusError error;
    Deliver(conversation, reply, handler, error.get());
}

bool EnableCallback(DdeConversation& conversation, UINT command)
{
    if (command == EC_QUERYWAITING)
        return !conversation.held.isEmpty();
    const ConversationEvent event = command == EC_DISABLE     ? ConversationEvent::Disable
                                    : command == EC_ENABLEONE ? ConversationEvent::EnableOne
                                                              : ConversationEvent::EnableAll;
    // An ended conversation stays as it is.
    if (!conversation.change(event))
        return true;
    if (command != EC_DISABLE && !conversation.held.isEmpty())
        DeliverHeldLater(conversation);
    return true;
}

}  // namespace dde
