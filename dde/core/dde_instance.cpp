#include "dde/core/dde_instance.h"

#include <poll.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "dde/bus/dde_names.h"
#include "dde/core/dde_blocking.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_filters.h"

namespace dde {

namespace {

constexpr std::uint64_t kPingTimeoutUs = 1'000'000;
// A dispatch's share: sources of the loop, and messages of the bus in each, so that a flood on one
// instance leaves the program's loop to its other work in between.
constexpr int kMostSourcesPerDispatch = 16;
constexpr int kMostMessagesPerSource = 64;

// Only instance ids to instances: each instance's objects are in its own tables. Instances of
// several threads share it; the lock is plain, for nothing done under it calls back in (an
// instance is destroyed only once out of it).
struct Registry {
    std::mutex mutex;
    std::map<DWORD, std::unique_ptr<Instance>> instances;
    // Instances uninitialised from inside their own callback, freed once it returned.
    std::vector<std::unique_ptr<Instance>> retired;
};

// Never destroyed: a program may return from main with instances open, whose teardown after
// the registry's own would run their connections' ends at exit, on whatever thread ends the
// process. The process's end closes their connections; the partners see them leave.
Registry& TheRegistry()
{
    static auto* shared = new Registry;
    return *shared;
}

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

}  // namespace

Instance::Instance(DWORD id, PFNCALLBACK callback, DWORD command, BusPtr bus,
                   std::unique_ptr<EventLoop> loop)
    : m_id(id), m_thread(std::this_thread::get_id()), m_callback(callback), m_command(command),
      m_clientOnly((command & APPCMD_CLIENTONLY) != 0), m_bus(std::move(bus)),
      m_loop(std::move(loop)), m_strings(id, HandleKind::String), m_data(id, HandleKind::Data),
      m_acknowledged(makeData(nullptr, 0, 0, true)), m_conversations(id, HandleKind::Conversation),
      m_lists(id, HandleKind::List)
{
    m_loop->onBusWork([this] { processUntil(nullptr, kMostMessagesPerSource); });
}

Instance::~Instance() = default;

UINT Instance::takeLastError()
{
    return std::exchange(m_lastError, DMLERR_NO_ERROR);
}

namespace {

template<typename Object> auto HandleOf(const Object* object)
{
    return object != nullptr ? object->handle : nullptr;
}

}  // namespace

HDDEDATA Instance::call(UINT type, UINT format, DdeConversation* conversation,
                        const DdeString* hsz1, const DdeString* hsz2, const DdeData* data,
                        ULONG_PTR data1, ULONG_PTR data2)
{
    if (m_callback == nullptr || m_shutDown || filters(type))
        return nullptr;
    const BusyScope busy(*this);
    if (conversation == nullptr)
        return callProgram(type, format, nullptr, HandleOf(hsz1), HandleOf(hsz2), HandleOf(data),
                           data1, data2);
    ++conversation->callbacksRunning;
    const HDDEDATA answer = callProgram(type, format, conversation->handle, HandleOf(hsz1),
                                        HandleOf(hsz2), HandleOf(data), data1, data2);
    --conversation->callbacksRunning;
    if (conversation->callbacksRunning == 0 && !conversation->held.isEmpty())
        DeliverHeldLater(*conversation);
    return answer;
}

// The reference knows no exceptions: one that a C++ callback throws goes no further than here,
// where the library's state is as before the call, and the callback is taken to have answered
// null (a transaction not processed, a connect refused). The instance records
// DMLERR_NOTPROCESSED, so that the program can tell.
HDDEDATA Instance::callProgram(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                               HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    try {
        return m_callback(type, format, conversation, hsz1, hsz2, data, data1, data2);
    } catch (...) {
        fail(DMLERR_NOTPROCESSED);
        return nullptr;
    }
}

DdeString* Instance::makeString(const std::string& text)
{
    std::string folded = FoldCase(text);
    auto found = m_stringsByName.find(folded);
    if (found != m_stringsByName.end()) {
        ++found->second->references;
        return found->second;
    }
    auto made = std::make_unique<DdeString>(DdeString{text, folded});
    DdeString* string = made.get();
    string->handle = m_strings.add(std::move(made));
    m_stringsByName.emplace(std::move(folded), string);
    return string;
}

void Instance::releaseString(DdeString* string)
{
    if (--string->references > 0)
        return;
    m_stringsByName.erase(string->folded);
    m_strings.take(string->handle);
}

DdeData* Instance::makeData(const BYTE* bytes, DWORD size, UINT format, bool appOwned)
{
    // Without bytes: size zeros, to be written later (DdeAddData).
    auto made = std::make_unique<DdeData>(
        DdeData{bytes != nullptr ? std::vector<BYTE>(bytes, bytes + size) : std::vector<BYTE>(size),
                format, appOwned});
    DdeData* data = made.get();
    data->handle = m_data.add(std::move(made));
    return data;
}

void Instance::releaseData(DdeData* data)
{
    if (data != m_acknowledged)
        m_data.take(data->handle);
}

DdeConversation* Instance::addConversation(std::unique_ptr<DdeConversation> conversation)
{
    DdeConversation* added = conversation.get();
    added->handle = m_conversations.add(std::move(conversation));
    return added;
}

std::vector<DdeConversation*> Instance::conversations() const
{
    std::vector<DdeConversation*> all;
    all.reserve(m_conversations.size());
    m_conversations.forEach(
        [&all](DdeConversation& conversation) { all.push_back(&conversation); });
    return all;
}

void Instance::retire(DdeConversation* conversation)
{
    // Once only: its strings are released here.
    if (!conversation->change(ConversationEvent::Retired))
        return;
    const bool checking = conversation->watchesPeer && m_peerWatches.isChecking(conversation->peer);
    if (checking || !conversation->pending.empty())
        m_answersDue = true;
    conversation->object.reset();
    if (DdeConversation* other = std::exchange(conversation->otherSide, nullptr))
        other->otherSide = nullptr;
    if (std::exchange(conversation->watchesPeer, false))
        m_peerWatches.release(conversation->peer);
    conversation->pending.clear();
    releaseString(conversation->service);
    releaseString(conversation->topic);
    if (conversation->partner != nullptr)
        releaseString(conversation->partner);
    m_lists.forEach([conversation](DdeConversationList& list) {
        std::erase(list.conversations, conversation);
    });
    std::unique_ptr<DdeConversation> owned = m_conversations.take(conversation->handle);
    if (owned == nullptr)
        return;
    m_retired.push_back(std::move(owned));
    if (!isBusy())
        m_retired.clear();
}

UINT Instance::reinitialise(DWORD command)
{
    if ((command & APPCLASS_MONITOR) != 0)
        return DMLERR_INVALIDPARAMETER;
    // A client only holds no services, and a server's names and conversations do not go.
    if (((command & APPCMD_CLIENTONLY) != 0) != m_clientOnly)
        return DMLERR_DLL_USAGE;
    m_command = command;
    return DMLERR_NO_ERROR;
}

bool Instance::filters(UINT type) const
{
    return FilteredBy(m_command, type);
}

DdeConversationList* Instance::makeList()
{
    auto made = std::make_unique<DdeConversationList>();
    DdeConversationList* list = made.get();
    list->handle = m_lists.add(std::move(made));
    return list;
}

void Instance::releaseList(DdeConversationList* list)
{
    m_lists.take(list->handle);
}

void Instance::rearm()
{
    if (!m_dispatching)
        m_loop->arm();
}

void Instance::dispatchEvents()
{
    const BusyScope busy(*this);
    const DispatchScope dispatching(*this);
    m_loop->dispatch(kMostSourcesPerDispatch);
}

void Instance::processUntil(const bool* stop, int most)
{
    if (m_busLost)
        return;
    const BusyScope busy(*this);
    const DispatchScope dispatching(*this);
    int result;
    int processed = 0;
    do {
        result = sd_bus_process(m_bus.get(), nullptr);
    } while (result > 0 && ++processed < most && !m_shutDown && !(stop && *stop));
    // A handler's error also makes sd_bus_process fail; only a closed connection is lost.
    if (!m_shutDown && result < 0 && sd_bus_is_open(m_bus.get()) <= 0)
        loseBus();
}

void Instance::endDispatch()
{
    m_dispatching = false;
    if (!m_shutDown)
        rearm();
}

void Instance::leaveBusy()
{
    if (--m_busy > 0)
        return;
    m_retired.clear();
}

void Instance::dispatchLocal(const std::function<void()>& work)
{
    const BusyScope busy(*this);
    const DispatchScope dispatching(*this);
    work();
}

void DispatchLater(const DdeConversation& conversation, std::function<void(DdeConversation*)> work)
{
    conversation.instance->post([handle = conversation.handle, work = std::move(work)] {
        if (DdeConversation* live = LiveConversation(handle))
            live->instance->dispatchLocal([live, &work] { work(live); });
    });
}

namespace {

// What poll says of the connection's descriptor now, without waiting.
short PendingEvents(sd_bus* bus)
{
    pollfd watched{sd_bus_get_fd(bus), POLLIN, 0};
    return poll(&watched, 1, 0) > 0 ? watched.revents : 0;
}

}  // namespace

bool Instance::busHungUpBeforeHello() const
{
    return sd_bus_is_ready(m_bus.get()) <= 0 && (PendingEvents(m_bus.get()) & (POLLHUP | POLLERR));
}

void Instance::failConnect()
{
    if (m_busLost || sd_bus_is_open(m_bus.get()) <= 0) {
        fail(DMLERR_SYS_ERROR);
        return;
    }
    // Before the hello's answer: a program (unixexec) that hung up, or sent what no bus sends,
    // which sd-bus stops reading, is no bus; one that said nothing has not answered.
    if (sd_bus_is_ready(m_bus.get()) <= 0) {
        fail(PendingEvents(m_bus.get()) != 0 ? DMLERR_SYS_ERROR : DMLERR_EXECACKTIMEOUT);
        return;
    }
    fail(m_connectUnanswered ? DMLERR_EXECACKTIMEOUT : DMLERR_NO_CONV_ESTABLISHED);
}

void Instance::loseBus()
{
    if (m_busLost)
        return;
    m_busLost = true;
    m_loop->stopBus();
    for (DdeConversation* conversation : conversations()) {
        if (!conversation->isEnded() && !m_shutDown)
            EndedByPartner(conversation, DMLERR_SERVER_DIED);
    }
}

void Instance::shutDown()
{
    m_shutDown = true;
    for (DdeConversation* conversation : conversations()) {
        if (!conversation->isEnded())
            DisconnectFromHere(conversation);
    }
    // A bus that never answered our hello is not waited for (sd-bus would, for its
    // authentication's 90 s): nothing of ours has reached it.
    if (!m_busLost && sd_bus_is_ready(m_bus.get()) > 0) {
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
    m_loop->stopBus();
}

Instance* FindInstance(DWORD id)
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    auto found = registry.instances.find(id);
    if (found == registry.instances.end() || !found->second->belongsToThisThread())
        return nullptr;
    return found->second.get();
}

std::vector<Instance*> InstancesOfThisThread()
{
    std::vector<Instance*> found;
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    for (const auto& [id, instance] : registry.instances) {
        if (instance->belongsToThisThread())
            found.push_back(instance.get());
    }
    return found;
}

DdeString* LiveString(HSZ string)
{
    const Instance* instance = InstanceOf(string);
    return instance != nullptr ? instance->findString(string) : nullptr;
}

DdeData* LiveData(HDDEDATA data)
{
    const Instance* instance = InstanceOf(data);
    return instance != nullptr ? instance->findData(data) : nullptr;
}

DdeConversation* LiveConversation(HCONV conversation)
{
    const Instance* instance = InstanceOf(conversation);
    return instance != nullptr ? instance->findConversation(conversation) : nullptr;
}

DdeConversationList* LiveList(HCONVLIST list)
{
    const Instance* instance = InstanceOf(list);
    return instance != nullptr ? instance->findList(list) : nullptr;
}

void RegisterInstance(std::unique_ptr<Instance> instance)
{
    FreeRetiredInstances();
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const DWORD id = instance->id();
    registry.instances.emplace(id, std::move(instance));
}

void FreeRetiredInstances()
{
    std::vector<std::unique_ptr<Instance>> freed;
    {
        Registry& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        auto kept = std::partition(
            registry.retired.begin(), registry.retired.end(), [](const auto& instance) {
                return !instance->belongsToThisThread() || instance->isBusy();
            });
        std::move(kept, registry.retired.end(), std::back_inserter(freed));
        registry.retired.erase(kept, registry.retired.end());
    }
}

void UnregisterInstance(DWORD id)
{
    std::unique_ptr<Instance> instance;
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    auto found = registry.instances.find(id);
    if (found == registry.instances.end())
        return;
    instance = std::move(found->second);
    registry.instances.erase(found);
    if (instance->isBusy())
        registry.retired.push_back(std::move(instance));
}

}  // namespace dde
