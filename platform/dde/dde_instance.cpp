#include "platform/dde/dde_instance.h"

#include <algorithm>
#include <mutex>
#include <ranges>

#include <QTimer>

#include "platform/dde/dde_conversation.h"
#include "platform/dde/dde_filters.h"
#include "platform/dde/dde_names.h"

namespace dde {

namespace {

// sd_bus_call counts in microseconds, so this is one second.
constexpr std::uint64_t kPingTimeoutUs = 1'000'000;

struct Registry {
    std::map<DWORD, std::unique_ptr<Instance>> instances;
    // Instances uninitialised from inside their own callback, freed once it returned.
    std::vector<std::unique_ptr<Instance>> retired;
    std::set<DdeString*> strings;
    std::set<DdeData*> data;
    std::set<DdeConversation*> conversations;
    std::set<DdeConversationList*> lists;
};

// Instances of several threads share these tables, never each other's objects.
class LockedRegistry {
public:
    LockedRegistry() : m_lock(mutex()) { }
    Registry* operator->() { return &tables(); }

private:
    static std::recursive_mutex& mutex()
    {
        static std::recursive_mutex shared;
        return shared;
    }
    // Never destroyed: a program may return from main with instances open, whose teardown after
    // the tables' own would erase from tables gone already, and touch a QCoreApplication gone too.
    // The process's end closes their connections; the partners see them leave.
    static Registry& tables()
    {
        static auto* shared = new Registry;
        return *shared;
    }
    std::unique_lock<std::recursive_mutex> m_lock;
};

LockedRegistry LockRegistry()
{
    return {};
}

// The reply and any error are ignored: what counts is the wait, since messages queued earlier go
// out before the ping.
void PingBus(sd_bus* bus)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.Peer", "Ping")
        < 0)
        return;
    const MessagePtr ping(raw);
    sd_bus_call(bus, raw, kPingTimeoutUs, nullptr, nullptr);
}

void FreeRetiredInstances()
{
    std::erase_if(LockRegistry()->retired,
                  [](const auto& instance) { return !instance->isBusy(); });
}

}  // namespace

Instance::Instance(DWORD id, PFNCALLBACK callback, DWORD command, BusPtr bus)
    : m_id(id), m_thread(std::this_thread::get_id()), m_callback(callback), m_command(command),
      m_clientOnly((command & APPCMD_CLIENTONLY) != 0), m_bus(std::move(bus)),
      m_acknowledged(makeData(nullptr, 0, 0, true))
{
    m_watcher = std::make_unique<BusWatcher>(m_bus.get(), [this] { processUntil(nullptr); });
}

Instance::~Instance()
{
    for (const auto& conversation : m_conversations)
        LockRegistry()->conversations.erase(conversation.get());
    m_conversations.clear();
    m_retired.clear();
    for (const auto& list : m_lists)
        LockRegistry()->lists.erase(list.get());
    for (DdeString* string : m_strings | std::views::values) {
        LockRegistry()->strings.erase(string);
        delete string;
    }
    for (DdeData* data : m_data) {
        LockRegistry()->data.erase(data);
        delete data;
    }
    m_watcher.reset();
}

UINT Instance::takeLastError()
{
    return std::exchange(m_lastError, DMLERR_NO_ERROR);
}

HDDEDATA Instance::call(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                        HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    if (m_callback == nullptr || m_shutDown || filters(type))
        return nullptr;
    return m_callback(type, format, conversation, hsz1, hsz2, data, data1, data2);
}

HSZ Instance::makeString(const std::string& text)
{
    const std::string folded = FoldCase(text);
    auto found = m_strings.find(folded);
    if (found != m_strings.end()) {
        ++found->second->references;
        return found->second;
    }
    auto* string = new DdeString{m_id, text, folded};
    m_strings.emplace(folded, string);
    LockRegistry()->strings.insert(string);
    return string;
}

void Instance::releaseString(HSZ string)
{
    if (--string->references > 0)
        return;
    m_strings.erase(string->folded);
    LockRegistry()->strings.erase(string);
    delete string;
}

bool Instance::ownsString(HSZ string) const
{
    return string != nullptr && LockRegistry()->strings.contains(string)
           && string->instance == m_id;
}

HDDEDATA Instance::makeData(const BYTE* bytes, DWORD size, UINT format, bool appOwned)
{
    auto* data =
        new DdeData{m_id, std::vector<BYTE>(bytes, bytes + (bytes ? size : 0)), format, appOwned};
    m_data.insert(data);
    LockRegistry()->data.insert(data);
    return data;
}

void Instance::releaseData(HDDEDATA data)
{
    if (data == m_acknowledged)
        return;
    m_data.erase(data);
    LockRegistry()->data.erase(data);
    delete data;
}

DdeConversation* Instance::addConversation(std::unique_ptr<DdeConversation> conversation)
{
    DdeConversation* added = conversation.get();
    m_conversations.push_back(std::move(conversation));
    LockRegistry()->conversations.insert(added);
    return added;
}

std::vector<DdeConversation*> Instance::conversations() const
{
    std::vector<DdeConversation*> all;
    for (const auto& conversation : m_conversations)
        all.push_back(conversation.get());
    return all;
}

void Instance::retire(DdeConversation* conversation)
{
    // Once only: its strings are released here.
    if (!conversation->change(ConversationEvent::Retired))
        return;
    if (conversation->peerCheck || !conversation->pending.empty())
        m_answersDue = true;
    conversation->object.reset();
    conversation->peerWatch.reset();
    conversation->peerCheck.reset();
    conversation->pending.clear();
    releaseString(conversation->service);
    releaseString(conversation->topic);
    if (conversation->partner != nullptr)
        releaseString(conversation->partner);
    for (const auto& list : m_lists)
        std::erase(list->conversations, conversation);
    LockRegistry()->conversations.erase(conversation);
    auto found =
        std::find_if(m_conversations.begin(), m_conversations.end(),
                     [conversation](const auto& owned) { return owned.get() == conversation; });
    if (found == m_conversations.end())
        return;
    m_retired.push_back(std::move(*found));
    m_conversations.erase(found);
    if (!m_dispatching)
        m_retired.clear();
}

bool Instance::filters(UINT type) const
{
    return FilteredBy(m_command, type);
}

HCONVLIST Instance::makeList()
{
    m_lists.push_back(std::make_unique<DdeConversationList>(DdeConversationList{m_id, {}}));
    LockRegistry()->lists.insert(m_lists.back().get());
    return m_lists.back().get();
}

void Instance::releaseList(HCONVLIST list)
{
    LockRegistry()->lists.erase(list);
    std::erase_if(m_lists, [list](const auto& owned) { return owned.get() == list; });
}

void Instance::rearm()
{
    if (!m_busLost)
        m_watcher->rearm();
}

void Instance::processUntil(const bool* stop)
{
    m_dispatching = true;
    int result;
    do {
        result = sd_bus_process(m_bus.get(), nullptr);
    } while (result > 0 && !m_shutDown && !(stop && *stop));
    // A handler's error also makes sd_bus_process fail; only a closed connection is lost.
    if (!m_shutDown && result < 0 && sd_bus_is_open(m_bus.get()) <= 0)
        loseBus();
    endDispatch();
}

void Instance::endDispatch()
{
    m_dispatching = false;
    m_retired.clear();
    if (!m_shutDown)
        rearm();
    if (!LockRegistry()->retired.empty())
        QTimer::singleShot(0, [] { FreeRetiredInstances(); });
}

void Instance::dispatchLocal(const std::function<void()>& work)
{
    const bool nested = m_dispatching;
    m_dispatching = true;
    work();
    if (nested)
        return;
    endDispatch();
}

void Instance::loseBus()
{
    if (m_busLost)
        return;
    // Set before any callback runs, so that a nested dispatch failing the same way returns above
    // and rearm leaves the stopped watcher alone.
    m_busLost = true;
    m_watcher->stop();
    for (DdeConversation* conversation : conversations()) {
        // An earlier round's callback may have ended this conversation or shut the instance down,
        // so both are checked each time.
        if (!conversation->isEnded() && !m_shutDown)
            EndedByPartner(conversation, DMLERR_SERVER_DIED);
    }
}

void Instance::shutDown()
{
    // Set first: from here call gives null, so the disconnects do not reach the callback, and a
    // processUntil further up the stack leaves its loop.
    m_shutDown = true;
    for (DdeConversation* conversation : conversations()) {
        if (!conversation->isEnded())
            DisconnectFromHere(conversation);
    }
    if (!m_busLost) {
        // Released by a call, not by the connection closing later: a server
        // started right after this one finds the names free.
        for (const std::string& name : services())
            sd_bus_release_name(m_bus.get(), name.c_str());
        // The bus drops a connection that has closed while answers to it were due, and with it
        // what it had not read yet, such as a disconnect: it answers a ping after reading all.
        if (m_answersDue)
            PingBus(m_bus.get());
        sd_bus_flush(m_bus.get());
    }
    m_watcher->stop();
}

Instance* FindInstance(DWORD id)
{
    LockedRegistry locked;
    auto found = locked->instances.find(id);
    return found == locked->instances.end() ? nullptr : found->second.get();
}

std::vector<Instance*> InstancesOfThisThread()
{
    std::vector<Instance*> found;
    LockedRegistry locked;
    for (const auto& instance : locked->instances | std::views::values) {
        if (instance->belongsToThisThread())
            found.push_back(instance.get());
    }
    return found;
}

Instance* InstanceOf(HSZ string)
{
    if (string == nullptr || !LockRegistry()->strings.contains(string))
        return nullptr;
    return FindInstance(string->instance);
}

DdeData* LiveData(HDDEDATA data)
{
    return data != nullptr && LockRegistry()->data.contains(data) ? data : nullptr;
}

DdeConversation* LiveConversation(HCONV conversation)
{
    return conversation != nullptr && LockRegistry()->conversations.contains(conversation)
               ? conversation
               : nullptr;
}

DdeConversationList* LiveList(HCONVLIST list)
{
    return list != nullptr && LockRegistry()->lists.contains(list) ? list : nullptr;
}

void RegisterInstance(std::unique_ptr<Instance> instance)
{
    FreeRetiredInstances();
    const DWORD id = instance->id();
    LockRegistry()->instances.emplace(id, std::move(instance));
}

void UnregisterInstance(DWORD id)
{
    LockedRegistry locked;
    auto found = locked->instances.find(id);
    if (found == locked->instances.end())
        return;
    std::unique_ptr<Instance> instance = std::move(found->second);
    locked->instances.erase(found);
    if (instance->isBusy())
        locked->retired.push_back(std::move(instance));
}

}  // namespace dde
