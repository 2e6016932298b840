/*
 * Carries a client transaction from its call to its result, over the bus or, on a
 * self-conversation, straight to the server side. A synchronous start waits and returns the data;
 * an asynchronous one parks the transaction in the conversation's pending map. Its answer then
 * passes onReply, which checks the sender, and onAnswer, which finds the transaction by cookie and
 * has it run XTYP_XACT_COMPLETE. Both ways build an Answer and end in conclude, which sets the
 * errors, adds an advise link and makes the data. Waits and callbacks may end the conversation, so
 * it is found again by handle, or the transaction leaves pending first.
 */
#include "dde/client/dde_transaction.h"

#include <algorithm>

#include "dde/bus/dde_protocol.h"
#include "dde/bus/guarded_handler.h"
#include "dde/bus/sync_call.h"
#include "dde/client/dde_client.h"
#include "dde/client/dde_client_links.h"
#include "dde/core/dde_answers.h"
#include "dde/core/dde_blocking.h"
#include "dde/core/dde_instance.h"
#include "dde/core/dde_self.h"
#include "dde/server/dde_server_data.h"

namespace dde {

namespace {

// The flags a client may combine with XTYP_ADVSTART. They stay in m_type, since makeCall sends
// them to the server and AddLink takes the link's warmth from them.
constexpr UINT kStartFlags = XTYPF_NODATA | XTYPF_ACKREQ;

// Strips the start flags from an advise start alone, so that types can be compared: XTYP_ADVSTART
// | XTYPF_NODATA, 0x1034, gives 0x1030. Other types come back with their bits untouched.
UINT BaseType(UINT type)
{
    return (type & ~kStartFlags) == XTYP_ADVSTART ? XTYP_ADVSTART : type;
}

const protocol::Method& MethodOf(UINT type)
{
    switch (BaseType(type)) {
    case XTYP_EXECUTE:
        return protocol::kExecute;
    case XTYP_REQUEST:
        return protocol::kRequest;
    case XTYP_POKE:
        return protocol::kPoke;
    case XTYP_ADVSTOP:
        return protocol::kAdviseStop;
    }
    // A type that is none of the four above is sent as an advise start, so a new transaction type
    // needs its own case here and in state().
    return protocol::kAdviseStart;
}

}  // namespace

// What the server answered, or why there is no answer: its status word is XTYP_XACT_COMPLETE's
// dwData2 and a synchronous transaction's *pdwResult.
struct Transaction::Answer {
    UINT error = DMLERR_NO_ERROR;
    UINT status = 0;
    std::vector<BYTE> bytes;  // a request's
    UINT format = 0;          // a request's data's, 0: the one asked for

    static Answer failed(UINT error)
    {
        Answer answer;
        answer.error = error;
        // Only a busy server yields a status bit without having sent one; after any other failure
        // the caller reads a status of 0.
        answer.status = error == DMLERR_BUSY ? DDE_FBUSY : 0;
        return answer;
    }
    // Reads a reply in its wire order: the status, then for a request the data bytes and their
    // format. For other types the reading stops after the status.
    static Answer read(UINT type, sd_bus_message* reply)
    {
        if (sd_bus_message_is_method_error(reply, nullptr))
            return failed(ErrorOfFailedCall(sd_bus_message_get_error(reply)));
        Answer answer;
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (sd_bus_message_read(reply, "u", &answer.status) < 0
            || (BaseType(type) == XTYP_REQUEST
                && (sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0
                    || sd_bus_message_read(reply, "u", &answer.format) < 0
                    || size > kMaxDataBytes)))
            answer.status = 0;
        else if (size > 0)
            answer.bytes.assign(static_cast<const BYTE*>(bytes),
                                static_cast<const BYTE*>(bytes) + size);
        answer.error = ErrorOfStatus(answer.status);
        return answer;
    }
    // The server side's answer on a self-conversation; none when it has ended.
    static Answer ofSelf(std::optional<SelfAnswer> self)
    {
        if (!self)
            return failed(DMLERR_NO_CONV_ESTABLISHED);
        Answer answer;
        answer.status = self->status;
        answer.bytes = std::move(self->bytes);
        answer.format = self->format;
        answer.error = ErrorOfStatus(answer.status);
        return answer;
    }
};

// Takes a string of its own for the item, given back by the destructor, so an outstanding
// transaction does not lean on the caller's handle. A null item, as an execute may have, stays
// null.
Transaction::Transaction(DdeConversation& conversation, UINT type, DdeString* item, UINT format)
    : m_conversation(&conversation), m_instance(*conversation.instance),
      m_id(m_instance.nextTransactionId()), m_type(type), m_format(format),
      m_item(item != nullptr ? m_instance.makeString(item->text) : nullptr)
{ }

Transaction::~Transaction()
{
    if (m_item != nullptr)
        m_instance.releaseString(m_item);
}

UINT Transaction::state() const
{
    switch (BaseType(m_type)) {
    case XTYP_REQUEST:
        return XST_REQSENT;
    case XTYP_POKE:
        return XST_POKESENT;
    case XTYP_ADVSTART:
        return XST_ADVSENT;
    case XTYP_ADVSTOP:
        return XST_UNADVSENT;
    }
    return XST_EXECSENT;
}

// Returns the data or acknowledgement of a synchronous transaction, or null with the instance's
// error set. An asynchronous one returns an acknowledgement at once and its id in *result. An
// advise stop needs an item, as its text is read here.
HDDEDATA Transaction::start(DdeConversation& conversation, UINT type, DdeString* item, UINT format,
                            const std::vector<BYTE>& bytes, DWORD timeout, DWORD* result)
{
    if (conversation.otherSide != nullptr)
        return startOnSelf(conversation, type, item, format, bytes, timeout, result);
    Instance& instance = *conversation.instance;
    const UINT base = BaseType(type);
    // Only the link's own server may feed it; the link ends here first, so nothing more arrives.
    if (base == XTYP_ADVSTART && !WatchAdvise(conversation)) {
        instance.fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    if (base == XTYP_ADVSTOP)
        RemoveLink(conversation, item->text, format);
    // On the heap from the start: send gives sd-bus this object's address, which stays the same
    // when the pointer moves into pending.
    auto transaction = std::make_unique<Transaction>(conversation, type, item, format);
    const MessagePtr call = transaction->makeCall(bytes);
    if (!call) {
        instance.fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    if (timeout != TIMEOUT_ASYNC)
        return transaction->callAndWait(call.get(), timeout, result);
    if (!transaction->send(call.get())) {
        instance.fail(DMLERR_POSTMSG_FAILED);
        return nullptr;
    }
    // Read before the move below, which leaves the local pointer null.
    const DWORD id = transaction->id();
    if (result != nullptr)
        *result = id;
    conversation.pending.emplace(id, std::move(transaction));
    return instance.acknowledged();
}

HDDEDATA Transaction::startOnSelf(DdeConversation& conversation, UINT type, DdeString* item,
                                  UINT format, const std::vector<BYTE>& bytes, DWORD timeout,
                                  DWORD* result)
{
    Instance& instance = *conversation.instance;
    // Its server side's advise data would have to reach it without the bus: not made.
    if (BaseType(type) == XTYP_ADVSTART || BaseType(type) == XTYP_ADVSTOP) {
        instance.fail(DMLERR_NOTPROCESSED);
        return nullptr;
    }
    auto transaction = std::make_unique<Transaction>(conversation, type, item, format);
    if (timeout != TIMEOUT_ASYNC) {
        // The server side's callback may end the conversation, and it go.
        const HCONV handle = conversation.handle;
        const Answer answer =
            Answer::ofSelf(ServeSelf(conversation, type, transaction->m_item, format, bytes));
        if (result != nullptr)
            *result = answer.status;
        // Only the instance and the arguments are used from here on, as m_conversation may point
        // to a conversation that is gone. findConversation's null then just skips what conclude
        // would note on it.
        const DdeData* data = transaction->conclude(instance.findConversation(handle), answer);
        return data != nullptr ? data->handle : nullptr;
    }
    const DWORD id = transaction->id();
    if (result != nullptr)
        *result = id;
    conversation.pending.emplace(id, std::move(transaction));
    // Served and completed from the instance's loop, as an answer from the bus would be.
    DispatchLater(conversation, [id, bytes](DdeConversation* live) {
        const auto found = live->pending.find(id);
        // Abandoned, or completed failed when the conversation ended.
        if (found == live->pending.end())
            return;
        // Out of pending before the server side's callback runs: if that ends the conversation,
        // the transaction is not among those still outstanding.
        const std::unique_ptr<Transaction> transaction = std::move(found->second);
        live->pending.erase(found);
        transaction->deliver(Answer::ofSelf(ServeSelf(
            *live, transaction->m_type, transaction->m_item, transaction->m_format, bytes)));
    });
    return instance.acknowledged();
}

void Transaction::completeFailed(UINT error)
{
    // An ended conversation holds nothing: the callback's CBR_BLOCK changes nothing here.
    deliver(Answer::failed(error));
}

// Appends the arguments in a fixed order: item, data, format, start flags. A poke is thus "ayayu",
// a request "ayu", an advise start "ayuu", and an execute without an item "ayu". The first append
// that fails stops the rest and gives null.
MessagePtr Transaction::makeCall(const std::vector<BYTE>& bytes) const
{
    const DdeConversation& conversation = *m_conversation;
    MessagePtr call =
        NewCall(m_instance.bus(), conversation.peer.c_str(), conversation.path.c_str(),
                protocol::kConversationInterface, MethodOf(m_type).name);
    if (!call)
        return nullptr;
    sd_bus_message* raw = call.get();
    const UINT base = BaseType(m_type);
    int r = 0;
    if (m_item != nullptr)
        r = sd_bus_message_append_array(raw, 'y', m_item->text.data(), m_item->text.size());
    if (r >= 0 && (base == XTYP_EXECUTE || base == XTYP_POKE))
        r = sd_bus_message_append_array(raw, 'y', bytes.data(), bytes.size());
    if (r >= 0)
        r = sd_bus_message_append(raw, "u", m_format);
    if (r >= 0 && base == XTYP_ADVSTART)
        r = sd_bus_message_append(raw, "u", m_type & kStartFlags);
    return r < 0 ? nullptr : std::move(call);
}

bool Transaction::send(sd_bus_message* call)
{
    sd_bus_slot* slot = nullptr;
    // No timeout: it ends with its answer, the server's end, or DdeUninitialize.
    const int sent = sd_bus_call_async(m_instance.bus(), &slot, call,
                                       kGuarded<&Transaction::onReply>, this, UINT64_MAX);
    m_instance.rearm();
    if (sent < 0)
        return false;
    // The slot belongs to the transaction, so destroying the transaction also cancels the reply
    // callback, which holds a bare pointer to it.
    m_reply.reset(slot);
    // The cookie is assigned when the call is sent, so it cannot be read earlier. onAnswer matches
    // replies by it, and Abandon uses it to drop a late reply.
    sd_bus_message_get_cookie(call, &m_cookie);
    return true;
}

HDDEDATA Transaction::callAndWait(sd_bus_message* call, DWORD timeout, DWORD* result)
{
    BusError error;
    MessagePtr reply;
    bool timedOut = false;
    // The conversation may end, and go, while the call waits: it is found again by its handle.
    const HCONV handle = m_conversation->handle;
    const int called = CallTransaction(m_instance, call, timeout, error.get(), reply, &timedOut);
    const Answer answer = called < 0 ? Answer::failed(timedOut ? TimeoutError(m_type)
                                                               : ErrorOfFailedCall(error.get()))
                                     : Answer::read(m_type, reply.get());
    // Set on failure too: DDE_FBUSY for a busy server, 0 for a timeout.
    if (result != nullptr)
        *result = answer.status;
    const DdeData* data = conclude(m_instance.findConversation(handle), answer);
    return data != nullptr ? data->handle : nullptr;
}

// The common end of every transaction. The conversation is passed in, null if it ended meanwhile,
// and its lastError is overwritten on success as well, which clears an earlier error.
const DdeData* Transaction::conclude(DdeConversation* conversation, const Answer& answer)
{
    if (conversation != nullptr)
        conversation->lastError = answer.error;
    if (answer.error != DMLERR_NO_ERROR) {
        m_instance.fail(answer.error);
        return nullptr;
    }
    const UINT base = BaseType(m_type);
    // The link exists only from the server's acknowledgement on; data that comes before it finds
    // no link and is dropped.
    if (base == XTYP_ADVSTART && conversation != nullptr)
        AddLink(*conversation, m_item->text, m_format, m_type);
    if (base == XTYP_REQUEST)
        return m_instance.makeData(answer.bytes.data(), DWORD(answer.bytes.size()),
                                   answer.format != 0 ? answer.format : m_format, false);
    return m_instance.acknowledgedData();
}

// Runs the completion callback and returns what it gave, so that onAnswer can see a CBR_BLOCK. The
// conversation object must outlive the callback, since completing is cleared on it afterwards.
HDDEDATA Transaction::deliver(const Answer& answer)
{
    DdeConversation* conversation = m_conversation;
    const DdeData* data = conclude(conversation, answer);
    const HDDEDATA handle = data != nullptr ? data->handle : nullptr;
    // Its id stays valid during its own completion: DdeQueryConvInfo and DdeSetUserHandle find it.
    conversation->completing = this;
    const HDDEDATA given = m_instance.call(XTYP_XACT_COMPLETE, m_format, conversation,
                                           conversation->topic, m_item, data, m_id, answer.status);
    conversation->completing = nullptr;
    // A request's data is the callback's to read, not to keep.
    if (BaseType(m_type) == XTYP_REQUEST)
        m_instance.releaseData(handle);
    return given;
}

// Works from the message alone, because it may run long after onReply, when a held answer is
// released; the reply cookie leads back to the transaction, if it is still pending.
int Transaction::onAnswer(DdeConversation* conversation, sd_bus_message* reply, sd_bus_error* error)
{
    std::uint64_t cookie = 0;
    sd_bus_message_get_reply_cookie(reply, &cookie);
    auto found =
        std::find_if(conversation->pending.begin(), conversation->pending.end(),
                     [cookie](const auto& each) { return each.second->cookie() == cookie; });
    // Abandoned while its answer was held.
    if (found == conversation->pending.end())
        return 1;
    // No longer outstanding once its callback runs, which may end the conversation.
    std::unique_ptr<Transaction> transaction = std::move(found->second);
    conversation->pending.erase(found);
    const HDDEDATA given = transaction->deliver(Answer::read(transaction->m_type, reply));
    if (given != CBR_BLOCK || conversation->isEnded())
        return 1;
    // Outstanding again until it is delivered again; its call has had its answer.
    transaction->m_reply.reset();
    const DWORD id = transaction->id();
    // Must be back in pending before Block takes the message: the next run of onAnswer looks there
    // by cookie, then repeats the reading, conclude and the callback.
    conversation->pending.emplace(id, std::move(transaction));
    return Block(conversation, reply, &Transaction::onAnswer, error);
}

int Transaction::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto* transaction = static_cast<Transaction*>(userdata);
    DdeConversation* conversation = transaction->m_conversation;
    if (IsFromCalledPeer(reply, conversation->peer.c_str())) {
        // The transaction may be completed and destroyed inside this call, so nothing touches it
        // afterwards.
        CompleteOrHold(conversation, reply, &Transaction::onAnswer);
        return 1;
    }
    // Forged by another peer: the server's own answer is still to come.
    const DWORD id = transaction->id();
    transaction->m_instance.lateReplies().await(
        transaction->m_instance.bus(), transaction->m_cookie,
        [handle = conversation->handle, id](sd_bus_message* late) {
            DdeConversation* live = LiveConversation(handle);
            if (live == nullptr || !live->pending.contains(id))
                return true;
            if (!IsFromCalledPeer(late, live->peer.c_str()))
                return false;
            CompleteOrHold(live, late, &Transaction::onAnswer);
            return true;
        });
    return 1;
}

Transaction* FindTransaction(const DdeConversation& conversation, DWORD id)
{
    // Looked at first, because a transaction whose callback is running has already left pending.
    if (conversation.completing != nullptr && conversation.completing->id() == id)
        return conversation.completing;
    const auto found = conversation.pending.find(id);
    return found != conversation.pending.end() ? found->second.get() : nullptr;
}

}  // namespace dde
