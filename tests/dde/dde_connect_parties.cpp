/*
 * Runs DDE servers and a watcher whose callbacks record what they receive. A DDEML callback gets
 * no pointer to its owner, so its state is static: each server slot has its own callback function
 * and entry in g_servers, and the watcher uses class members shared by all instances. Constructors
 * reset that state before initialising DDEML, and destructors uninitialise before anything is
 * cleared.
 */
#include "dde_connect_parties.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

struct ServerState {
    DWORD instance = 0;
    HSZ service = nullptr;
    std::vector<HSZ> topics;
    NamedLog log;
    bool keepAndRefuse = false;
    HSZ kept = nullptr;
};
std::array<ServerState, 4> g_servers;

// A callback returns flags and data handles through the same type; going by ULONG_PTR widens the
// flag to pointer size.
HDDEDATA Answer(UINT status)
{
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(status));
}

bool Matches(HSZ asked, HSZ offered)
{
    // A null handle is the wildcard in XTYP_WILDCONNECT.
    return asked == nullptr || DdeCmpStringHandles(asked, offered) == 0;
}

// With topics A and B and a null topic asked, the data holds three pairs: service with A, service
// with B, and the null pair that ends the list. A server without topics offers no pairs, although
// it accepts any topic in XTYP_CONNECT.
HDDEDATA Pairs(ServerState& state, HSZ topic, HSZ service)
{
    std::vector<HSZPAIR> pairs;
    for (HSZ offered : state.topics) {
        if (Matches(topic, offered) && Matches(service, state.service))
            pairs.push_back({state.service, offered});
    }
    if (pairs.empty())
        return nullptr;
    pairs.push_back({nullptr, nullptr});
    return DdeCreateDataHandle(state.instance, reinterpret_cast<const BYTE*>(pairs.data()),
                               DWORD(pairs.size() * sizeof(HSZPAIR)), 0, nullptr, 0, 0);
}

template<int Slot>
HDDEDATA ServerCallback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                        ULONG_PTR, ULONG_PTR)
{
    ServerState& state = g_servers[Slot];
    // The strings are read now, as the handles need not stay valid after the callback returns.
    state.log.events.append(
        {type, conversation, QueryString(state.instance, hsz1), QueryString(state.instance, hsz2)});
    switch (type) {
    case XTYP_CONNECT:
        // Tested before the topics, so even a topic on offer is refused.
        if (state.keepAndRefuse) {
            // Without this the handle could be released when the callback returns. A later refusal
            // overwrites the kept one.
            DdeKeepStringHandle(state.instance, hsz1);
            state.kept = hsz1;
            return nullptr;
        }
        if (state.topics.empty())
            return Answer(1);
        for (HSZ offered : state.topics) {
            if (DdeCmpStringHandles(hsz1, offered) == 0)
                return Answer(1);
        }
        return nullptr;
    case XTYP_WILDCONNECT:
        return Pairs(state, hsz1, hsz2);
    case XTYP_EXECUTE:
        return Answer(data != nullptr ? DDE_FACK : DDE_FNOTPROCESSED);
    default:
        return nullptr;
    }
}

// An entry's index must equal its Slot, or a server would log into another one's state.
constexpr std::array<PFNCALLBACK, 4> kServerCallbacks = {ServerCallback<0>, ServerCallback<1>,
                                                         ServerCallback<2>, ServerCallback<3>};

HDDEDATA WatcherCallback(UINT type, UINT, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA,
                         ULONG_PTR, ULONG_PTR)
{
    const DWORD instance = Watcher::m_current;
    Watcher::m_log.events.append(
        {type, conversation, QueryString(instance, hsz1), QueryString(instance, hsz2)});
    // Reconnecting comes before the list is ended below, as that list may hold this very
    // conversation.
    if (type == XTYP_DISCONNECT && Watcher::m_reconnectOnDisconnect)
        Watcher::m_reconnected = DdeReconnect(conversation);
    if (type == XTYP_DISCONNECT && Watcher::m_disconnectListOnDisconnect != nullptr)
        DdeDisconnectList(std::exchange(Watcher::m_disconnectListOnDisconnect, nullptr));
    return nullptr;
}

}  // namespace

int NamedLog::count(UINT type) const
{
    return int(std::count_if(events.begin(), events.end(),
                             [type](const NamedEvent& e) { return e.type == type; }));
}

// The pointer leads into the list and holds only until the log changes; null when no such event
// was noted.
const NamedEvent* NamedLog::last(UINT type) const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->type == type)
            return &*it;
    }
    return nullptr;
}

NamedServer::NamedServer(int slot, const char* service, const QList<QByteArray>& topics,
                         DWORD command)
    : m_slot(slot)
{
    ServerState& state = g_servers[std::size_t(slot)];
    // Clears what an earlier server left in the slot, so two live servers must not share one.
    state = {};
    if (DdeInitializeA(&m_instance, kServerCallbacks[std::size_t(slot)], command, 0)
        != DMLERR_NO_ERROR)
        return;
    m_loop.emplace(m_instance);
    state.instance = m_instance;
    for (const QByteArray& topic : topics)
        state.topics.push_back(DdeCreateStringHandleA(m_instance, topic.constData(), CP_WINANSI));
    state.service = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
    // Registration comes last, when the topics are in place for the first client. After a failed
    // start it is never reached, and isUp() stays false.
    m_registered = DdeNameService(m_instance, state.service, nullptr, DNS_REGISTER) != nullptr;
}

NamedServer::~NamedServer()
{
    if (m_instance != 0)
        DdeUninitialize(m_instance);
    // Cleared after uninitialising, so callbacks during shutdown still find their state. The log
    // goes with it and must be read earlier.
    g_servers[std::size_t(m_slot)] = {};
}

const NamedLog& NamedServer::log() const
{
    return g_servers[std::size_t(m_slot)].log;
}

void NamedServer::keepTopicAndRefuse(bool keep)
{
    g_servers[std::size_t(m_slot)].keepAndRefuse = keep;
}

HSZ NamedServer::keptTopic() const
{
    return g_servers[std::size_t(m_slot)].kept;
}

Watcher::Watcher(DWORD command)
{
    m_log = {};
    m_reconnectOnDisconnect = false;
    m_reconnected = nullptr;
    m_disconnectListOnDisconnect = nullptr;
    if (DdeInitializeA(&m_instance, WatcherCallback, command, 0) != DMLERR_NO_ERROR)
        m_instance = 0;
    m_loop.emplace(m_instance);
    m_current = m_instance;
}

Watcher::~Watcher()
{
    if (m_instance != 0)
        DdeUninitialize(m_instance);
}

// Gives an empty array for a null handle and at most 255 characters otherwise.
QByteArray QueryString(DWORD instance, HSZ handle)
{
    if (handle == nullptr)
        return {};
    char text[256] = {};
    DdeQueryStringA(instance, handle, text, sizeof text, CP_WINANSI);
    return text;
}
