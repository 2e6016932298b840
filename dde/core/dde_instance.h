#pragma once
// The library's own state behind the handles of ddeml.h. Everything here lives on
// the thread that initialised the instance.

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dde/bus/event_loop.h"
#include "dde/bus/late_replies.h"
#include "dde/bus/peer_watches.h"
#include "dde/bus/sd_bus_handles.h"
#include "dde/client/dde_transaction.h"
#include "dde/core/dde_bounds.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/handle_table.h"
#include "dde/core/held_calls.h"
#include "dde/ddeml.h"

// The objects behind the handles, each owned by its instance's table (handle_table.h) and
// knowing its own handle, which is what leaves the library.
struct DdeString {
    std::string text;    // as first made
    std::string folded;  // what compares
    int references = 1;  // the program's and the library's own (a conversation's names)
    // The program's: DdeCreateStringHandleA and DdeKeepStringHandle; DdeFreeStringHandle frees
    // no more than these, so that it cannot free a name that a conversation holds.
    int programReferences = 0;
    HSZ handle = nullptr;
};

struct DdeData {
    std::vector<BYTE> bytes;
    UINT format = 0;
    bool appOwned = false;
    HDDEDATA handle = nullptr;
};

namespace dde {

class Instance;

// One advise link of a conversation, kept on both sides.
struct AdviseLink {
    std::string item;    // as the client spelt it
    std::string folded;  // what compares
    UINT format;
    bool warm;
};

}  // namespace dde

struct DdeConversation {
    dde::Instance* instance;
    bool isClient;
    DdeString* service;  // held: released when it retires
    DdeString* topic;
    std::string peer;  // the partner's unique bus name
    std::string path;  // the conversation object, on the server
    // Server: the peer as a string handle, made by the first DdeQueryConvInfo.
    DdeString* partner = nullptr;
    HCONV handle = nullptr;
    HCONVLIST list = nullptr;  // client: the DdeConnectList that opened it, while that lives
    CONVCONTEXT context{};
    dde::SlotPtr object;       // server: the conversation object; client: the match on its end
    bool watchesPeer = false;  // holds one of its instance's PeerWatches
    void (*onPartnerGone)(DdeConversation*) = nullptr;
    // Client: its outstanding asynchronous transactions, by id, and the one whose
    // XTYP_XACT_COMPLETE runs now.
    std::map<DWORD, std::unique_ptr<dde::Transaction>> pending;
    dde::Transaction* completing = nullptr;
    UINT lastError = DMLERR_NO_ERROR;  // of its last transaction, for CONVINFO's wLastError
    std::vector<dde::AdviseLink> links;
    dde::SlotPtr adviseWatch;  // client: the filter of its server's AdviseData
    // The calls (server) or answers (client) held while it is blocked or its callback runs.
    dde::HeldCalls held;
    // Callbacks of this conversation running now: while one runs, its next transactions wait
    // in held, so that the callback is never entered again for it.
    int callbacksRunning = 0;
    ULONG_PTR user = 0;  // DdeSetUserHandle
    // A self-conversation's other side, in this instance, while both live (dde_self.h).
    DdeConversation* otherSide = nullptr;
    // A self-conversation, also once its other side is gone: its XTYP_DISCONNECT and
    // DdeQueryConvInfo say so.
    bool isSelf = false;

    // Ending or Ended: nothing more is sent or delivered, DdeDisconnect does nothing.
    bool isEnded() const
    {
        return m_state == dde::ConversationState::Ending
               || m_state == dde::ConversationState::Ended;
    }
    bool isBlocked() const { return m_state == dde::ConversationState::Blocked; }
    bool blocksAfterNext() const { return m_state == dde::ConversationState::BlockAfterNext; }
    // False, and the state unchanged, when NextState does not allow the event.
    bool change(dde::ConversationEvent event);

private:
    dde::ConversationState m_state = dde::ConversationState::Connected;
};

// DdeConnectList's conversations, in the order they were opened; an ended one leaves it.
struct DdeConversationList {
    std::vector<DdeConversation*> conversations;
    HCONVLIST handle = nullptr;
};

namespace dde {

class Instance {
public:
    Instance(DWORD id, PFNCALLBACK callback, DWORD command, BusPtr bus,
             std::unique_ptr<EventLoop> loop);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    DWORD id() const { return m_id; }
    sd_bus* bus() const { return m_bus.get(); }
    LateReplies& lateReplies() { return m_lateReplies; }
    PeerWatches& peerWatches() { return m_peerWatches; }
    bool busLost() const { return m_busLost; }
    bool clientOnly() const { return m_clientOnly; }

    // DdeInitializeA again: the CBF_* filters change; the id, the callback, the conversations and
    // the class stay. DMLERR_INVALIDPARAMETER for a monitor, DMLERR_DLL_USAGE for another class.
    UINT reinitialise(DWORD command);
    // True when DdeInitializeA's CBF_* flags (or APPCMD_CLIENTONLY) keep a transaction of this
    // type from the callback: a server transaction then fails, a notice is not given.
    bool filters(UINT type) const;
    // CBF_FAIL_SELFCONNECTIONS.
    bool refusesSelfConnections() const { return (m_command & CBF_FAIL_SELFCONNECTIONS) != 0; }

    DdeConversationList* makeList();
    void releaseList(DdeConversationList* list);
    DdeConversationList* findList(HCONVLIST list) const { return m_lists.find(list); }
    // The bus's notices of our service names, for XTYP_REGISTER and XTYP_UNREGISTER.
    SlotPtr& registrationWatch() { return m_registrationWatch; }

    UINT takeLastError();
    void fail(UINT error) { m_lastError = error; }
    // A connect that opened nothing: DMLERR_SYS_ERROR when the bus is gone, or turned out to be
    // no bus; DMLERR_EXECACKTIMEOUT when the bus or the server did not answer within the connect
    // timeout; DMLERR_NO_CONV_ESTABLISHED when the bus is there and no server took the connect.
    // Each connect begins with beginConnect.
    void failConnect();
    void beginConnect() { m_connectUnanswered = false; }
    // One of the connect's calls was not answered in time.
    void noteConnectUnanswered() { m_connectUnanswered = true; }
    // DdeSetConnectTimeout: the bound of each call of a connect, the bus's hello with the first.
    std::uint64_t connectTimeoutUs() const { return m_connectTimeoutUs; }
    void setConnectTimeoutUs(std::uint64_t timeoutUs) { m_connectTimeoutUs = timeoutUs; }
    // The bus's hello is unanswered and its program has hung up: it will never answer.
    bool busHungUpBeforeHello() const;

    // The callback, given the objects' handles; its answer as the callback gave it, null when it
    // threw. What the callback ends or uninitialises lasts until it returns; what a
    // conversation's callback held meanwhile is delivered after, from the event loop.
    HDDEDATA call(UINT type, UINT format, DdeConversation* conversation, const DdeString* hsz1,
                  const DdeString* hsz2, const DdeData* data, ULONG_PTR data1, ULONG_PTR data2);

    // Strings: one handle per folded name, counted.
    DdeString* makeString(const std::string& text);
    void releaseString(DdeString* string);
    DdeString* findString(HSZ string) const { return m_strings.find(string); }
    bool ownsString(HSZ string) const { return findString(string) != nullptr; }

    DdeData* makeData(const BYTE* bytes, DWORD size, UINT format, bool appOwned);
    // Frees it, unless it is the acknowledged value.
    void releaseData(DdeData* data);
    // The same for a handle that the callback it was passed to may have freed already.
    void releaseData(HDDEDATA data)
    {
        if (DdeData* live = findData(data))
            releaseData(live);
    }
    DdeData* findData(HDDEDATA data) const { return m_data.find(data); }
    // What a transaction returns for success: it owns no bytes and freeing it does nothing.
    HDDEDATA acknowledged() const { return m_acknowledged->handle; }
    bool isAcknowledged(const DdeData* data) const { return data == m_acknowledged; }
    const DdeData* acknowledgedData() const { return m_acknowledged; }

    DdeConversation* addConversation(std::unique_ptr<DdeConversation> conversation);
    DdeConversation* findConversation(HCONV conversation) const
    {
        return m_conversations.find(conversation);
    }
    // Not retired yet. Only for a conversation whose memory is known to last: one met during
    // this dispatch; anything kept longer keeps its handle and finds it again.
    bool isLive(const DdeConversation& conversation) const
    {
        return findConversation(conversation.handle) == &conversation;
    }
    std::vector<DdeConversation*> conversations() const;
    // Ends this side's bookkeeping of a conversation; its memory lasts while the instance is
    // busy (BusyScope).
    void retire(DdeConversation* conversation);

    DWORD nextTransactionId() { return ++m_lastTransaction; }
    std::uint64_t nextConversationNumber() { return ++m_lastConversation; }

    bool isServing(const std::string& busName) const { return m_services.contains(busName); }
    void addService(const std::string& busName) { m_services.insert(busName); }
    void removeService(const std::string& busName) { m_services.erase(busName); }
    std::set<std::string> services() const { return m_services; }
    SlotPtr& topicObject() { return m_topicObject; }

    // After a send or a call, or work posted, outside a dispatch: the descriptor then tells the
    // truth. Inside one, the dispatch does it at its end.
    void rearm();
    int eventFd() const { return m_loop->fd(); }
    // Runs work at the next dispatch of this instance's loop.
    void post(std::function<void()> work) { m_loop->post(std::move(work)); }
    // DdeDispatchEvents: a bounded share of the ready work, callbacks included.
    void dispatchEvents();
    // Ends every conversation, telling the partners; the callback is not called.
    void shutDown();
    // Inside sd_bus_process of this connection, which must not be entered again.
    bool isDispatching() const { return m_dispatching; }

    // The one guarantee of memory: while any scope of the instance is open (a dispatch, a
    // synchronous call's wait, a post, a callback), a conversation that ends is retired but not
    // freed, and an instance uninitialised is unregistered but not freed, so that every frame
    // below the callback that ended it may still look at it. The outermost scope frees them.
    bool isBusy() const { return m_busy > 0; }
    class BusyScope {
    public:
        explicit BusyScope(Instance& instance) : m_instance(instance) { ++instance.m_busy; }
        ~BusyScope() { m_instance.leaveBusy(); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Instance& m_instance;
    };
    bool isShutDown() const { return m_shutDown; }
    bool belongsToThisThread() const { return m_thread == std::this_thread::get_id(); }

    // Dispatches until the connection has nothing left, until *stop turns true, or most messages.
    void processUntil(const bool* stop, int most = INT_MAX);
    // Runs work from the event loop as if it came with the bus's traffic: what its callbacks
    // end or uninitialise lasts until it returns.
    void dispatchLocal(const std::function<void()>& work);

private:
    // The instance is inside a dispatch while one lives; the outermost, when it ends (also by an
    // exception of what it ran), rearms the loop.
    class DispatchScope {
    public:
        explicit DispatchScope(Instance& instance)
            : m_instance(instance), m_nested(std::exchange(instance.m_dispatching, true))
        { }
        ~DispatchScope()
        {
            if (!m_nested)
                m_instance.endDispatch();
        }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        Instance& m_instance;
        bool m_nested;
    };

    HDDEDATA callProgram(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                         HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
    void loseBus();
    void endDispatch();
    void leaveBusy();

    DWORD m_id;
    std::thread::id m_thread;
    PFNCALLBACK m_callback;
    DWORD m_command;
    bool m_clientOnly;
    BusPtr m_bus;
    LateReplies m_lateReplies;  // after the bus: its filter goes first
    PeerWatches m_peerWatches{*this};
    std::unique_ptr<EventLoop> m_loop;  // goes before the connection it watches
    UINT m_lastError = DMLERR_NO_ERROR;
    bool m_dispatching = false;
    int m_busy = 0;
    bool m_busLost = false;
    bool m_shutDown = false;
    bool m_answersDue = false;  // a conversation ended before the bus answered its calls
    bool m_connectUnanswered = false;
    std::uint64_t m_connectTimeoutUs = kDefaultConnectTimeoutUs;
    HandleTable<DdeString, HSZ> m_strings;
    std::map<std::string, DdeString*> m_stringsByName;  // by folded name
    HandleTable<DdeData, HDDEDATA> m_data;
    DdeData* m_acknowledged;
    HandleTable<DdeConversation, HCONV> m_conversations;
    std::vector<std::unique_ptr<DdeConversation>> m_retired;
    std::set<std::string> m_services;
    SlotPtr m_topicObject;
    SlotPtr m_registrationWatch;
    HandleTable<DdeConversationList, HCONVLIST> m_lists;
    DWORD m_lastTransaction = 0;
    std::uint64_t m_lastConversation = 0;
};

// A string handle of the instance, held for one scope.
class StringRef {
public:
    StringRef(Instance& instance, const std::string& text)
        : m_instance(instance), m_handle(instance.makeString(text))
    { }
    ~StringRef() { m_instance.releaseString(m_handle); }
    StringRef(const StringRef&) = delete;
    StringRef& operator=(const StringRef&) = delete;
    DdeString* get() const { return m_handle; }

private:
    Instance& m_instance;
    DdeString* m_handle;
};

// Live instances, and the objects of handles found through the instance that each names: a
// stale, forged or foreign handle gives null, and nothing is followed.
// An instance's tables change on its own thread alone: on another thread it is not found, and
// its handles are refused rather than read while they change.
Instance* FindInstance(DWORD id);
std::vector<Instance*> InstancesOfThisThread();
template<typename Handle> Instance* InstanceOf(Handle handle)
{
    return handle == nullptr ? nullptr : FindInstance(InstanceIdOf(handle));
}
DdeString* LiveString(HSZ string);
DdeData* LiveData(HDDEDATA data);
DdeConversation* LiveConversation(HCONV conversation);
// Runs work from the event loop, as a dispatch of the conversation's instance, unless the
// conversation has gone by then: for what may not be done inside one of its callbacks.
void DispatchLater(const DdeConversation& conversation, std::function<void(DdeConversation*)> work);
// The instance of a conversation that LiveConversation found, or null: an uninitialised
// instance's conversations are refused by that look-up already.
inline Instance* InstanceOfLive(const DdeConversation* conversation)
{
    return conversation != nullptr ? conversation->instance : nullptr;
}
DdeConversationList* LiveList(HCONVLIST list);
void RegisterInstance(std::unique_ptr<Instance> instance);
// Keeps the instance's memory alive while its own dispatch is running.
void UnregisterInstance(DWORD id);
// Frees the instances of this thread that were uninitialised inside their own callbacks and are
// idle now: from the outside of a dispatch or a call of ours alone.
void FreeRetiredInstances();

}  // namespace dde
