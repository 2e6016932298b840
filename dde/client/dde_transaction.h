#pragma once
// The client's transactions: execute, request, poke, advise start and stop, synchronous or
// asynchronous, each one object with one send and one completion. An asynchronous one is owned
// by its conversation's outstanding transactions until its XTYP_XACT_COMPLETE.

#include <cstdint>
#include <memory>
#include <vector>

#include "dde/bus/sd_bus_handles.h"
#include "dde/ddeml.h"

struct DdeConversation;
struct DdeData;
struct DdeString;

namespace dde {

class Instance;

class Transaction {
public:
    // DdeClientTransaction of type (an advise start with its XTYPF_* flags) on a client
    // conversation, its arguments checked: a request's data, the acknowledged value, or null with
    // the instance's error set. item is null for an execute, bytes are an execute's command or a
    // poke's data.
    static HDDEDATA start(DdeConversation& conversation, UINT type, DdeString* item, UINT format,
                          const std::vector<BYTE>& bytes, DWORD timeout, DWORD* result);

    Transaction(DdeConversation& conversation, UINT type, DdeString* item, UINT format);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    DWORD id() const { return m_id; }
    UINT type() const { return m_type; }
    UINT format() const { return m_format; }
    // Null for an execute.
    const DdeString* item() const { return m_item; }
    std::uint64_t cookie() const { return m_cookie; }
    ULONG_PTR user() const { return m_user; }
    void setUser(ULONG_PTR user) { m_user = user; }
    // XST_EXECSENT, XST_REQSENT, XST_POKESENT, XST_ADVSENT or XST_UNADVSENT.
    UINT state() const;
    // The conversation ended before its answer: its XTYP_XACT_COMPLETE, failed with error.
    void completeFailed(UINT error);

private:
    struct Answer;

    // start on a self-conversation: its server side is called directly, an asynchronous
    // transaction from the instance's loop.
    static HDDEDATA startOnSelf(DdeConversation& conversation, UINT type, DdeString* item,
                                UINT format, const std::vector<BYTE>& bytes, DWORD timeout,
                                DWORD* result);
    MessagePtr makeCall(const std::vector<BYTE>& bytes) const;
    bool send(sd_bus_message* call);
    HDDEDATA callAndWait(sd_bus_message* call, DWORD timeout, DWORD* result);
    // The one completion: the answer's effects on the conversation (gone: null) and the instance,
    // and the data that it gives (null on a failure).
    const DdeData* conclude(DdeConversation* conversation, const Answer& answer);
    // Its XTYP_XACT_COMPLETE; the callback's answer.
    HDDEDATA deliver(const Answer& answer);
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    // As a held call's handler: the answer of one of conversation's outstanding transactions,
    // delivered now or again after it was held.
    static int onAnswer(DdeConversation* conversation, sd_bus_message* reply, sd_bus_error* error);

    DdeConversation* m_conversation;
    Instance& m_instance;
    DWORD m_id;
    UINT m_type;
    UINT m_format;
    DdeString* m_item;           // held
    std::uint64_t m_cookie = 0;  // the call's serial
    SlotPtr m_reply;
    ULONG_PTR m_user = 0;  // DdeSetUserHandle
};

// One of the conversation's outstanding transactions, or the one whose XTYP_XACT_COMPLETE runs
// now; else null.
Transaction* FindTransaction(const DdeConversation& conversation, DWORD id);

}  // namespace dde
