/*
 * Provides a scripted DDE server and client for tests. The server's reply to an execute command
 * depends on the command's text, and the client can send a further command or shut itself down
 * from inside its callback. Both callbacks log each transaction into static members before acting
 * on it, so tests read results from the class, and a new party wipes the record of the previous
 * one of its kind.
 */
#include "dde_test_parties.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by all servers, and set to null when one is destroyed, so only one TestServer may live at
// a time.
HSZ g_acceptedTopic = nullptr;

HDDEDATA Answer(UINT status)
{
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(status));
}

HDDEDATA ServerCallback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ, HDDEDATA data,
                        ULONG_PTR data1, ULONG_PTR data2)
{
    TestServer::m_log.events.append({type, conversation, data1, data2, data != nullptr});
    switch (type) {
    case XTYP_CONNECT:
        // Copied, because the context that data1 points to belongs to the caller of the callback.
        TestServer::m_lastContext = *reinterpret_cast<const CONVCONTEXT*>(data1);
        return DdeCmpStringHandles(hsz1, g_acceptedTopic) == 0 ? Answer(1) : nullptr;
    case XTYP_EXECUTE: {
        TestServer::m_lastFormat = format;
        TestServer::m_lastCommand = BytesOf(data);
        // Building from constData() stops at the first NUL, so the bytes of "ok" with its
        // terminator compare equal to "ok", while m_lastCommand keeps them all. "ok 42" is
        // answered with 0x802A, the acknowledge bit 0x8000 plus 42; "3 refused" with a bare 3.
        const QByteArray text(TestServer::m_lastCommand.constData());
        if (text == "bye") {
            // Ends the conversation while its execute is still being handled, and acknowledges the
            // command all the same.
            DdeDisconnect(conversation);
            return Answer(DDE_FACK);
        }
        // "ok 42" and "3 refused" carry an application status beside the flag.
        return Answer(text == "ok"          ? DDE_FACK
                      : text == "busy"      ? DDE_FBUSY
                      : text == "ok 42"     ? DDE_FACK | 42
                      : text == "3 refused" ? 3
                                            : DDE_FNOTPROCESSED);
    }
    default:
        return nullptr;
    }
}

HDDEDATA ClientCallback(UINT type, UINT format, HCONV conversation, HSZ, HSZ, HDDEDATA data,
                        ULONG_PTR data1, ULONG_PTR data2)
{
    TestClient::m_log.events.append({type, conversation, data1, data2, data != nullptr});
    // Ends the instance from within its own callback, which is the case the test asks for.
    if (type == XTYP_DISCONNECT && TestClient::m_uninitialiseOnDisconnect)
        DdeUninitialize(TestClient::m_current);
    QByteArray& next = TestClient::m_sendOnCompletion;
    if (type == XTYP_XACT_COMPLETE && !next.isEmpty()) {
        // The terminator is sent and counted: "ok" goes out as 3 bytes.
        const QByteArray command = next + '\0';
        // Cleared before sending, as the new transaction may bring its own XTYP_XACT_COMPLETE,
        // which would otherwise send the command again. The copy above keeps the text alive.
        next.clear();
        DWORD result = 0;
        // With TIMEOUT_ASYNC, the default, a non-null result means only that the transaction was
        // started, not that the server accepted it.
        TestClient::m_sentOnCompletion =
            DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command.constData())),
                                 DWORD(command.size()), conversation, nullptr, format, XTYP_EXECUTE,
                                 TestClient::m_sendOnCompletionTimeout, &result)
            != nullptr;
    }
    return nullptr;
}

}  // namespace

int CallbackLog::count(UINT type) const
{
    return int(std::count_if(events.begin(), events.end(),
                             [type](const CallbackEvent& e) { return e.type == type; }));
}

// The pointer holds only until the log changes, since it leads into the list.
const CallbackEvent* CallbackLog::first(UINT type) const
{
    auto found = std::find_if(events.begin(), events.end(),
                              [type](const CallbackEvent& e) { return e.type == type; });
    return found != events.end() ? &*found : nullptr;
}

const CallbackEvent* CallbackLog::last(UINT type) const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->type == type)
            return &*it;
    }
    return nullptr;
}

TestServer::TestServer(const char* service)
{
    m_log = {};
    m_lastCommand.clear();
    m_lastFormat = 0;
    if (DdeInitializeA(&m_instance, ServerCallback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return;
    m_loop.emplace(m_instance);
    // Created before the service is registered, so the first XTYP_CONNECT has a topic to compare
    // with.
    g_acceptedTopic = DdeCreateStringHandleA(m_instance, "DDEServer_VELMO", CP_WINANSI);
    HSZ name = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
    m_registered = DdeNameService(m_instance, name, nullptr, DNS_REGISTER) != nullptr;
    // This handle served only the registration; the topic's stays, as the callback compares
    // against it.
    DdeFreeStringHandle(m_instance, name);
}

TestServer::~TestServer()
{
    if (m_instance != 0)
        DdeUninitialize(m_instance);
    // Reset after uninitialising, so a late callback still compares with a valid handle.
    g_acceptedTopic = nullptr;
}

HCONV TestServer::lastConversation()
{
    // The confirmation is used because XTYP_CONNECT comes before the conversation exists. The
    // handle returned may belong to a conversation that has since ended.
    const CallbackEvent* confirm = m_log.last(XTYP_CONNECT_CONFIRM);
    return confirm ? confirm->conversation : nullptr;
}

TestClient::TestClient()
{
    m_log = {};
    m_sendOnCompletion.clear();
    m_sendOnCompletionTimeout = TIMEOUT_ASYNC;
    m_sentOnCompletion = false;
    m_uninitialiseOnDisconnect = false;
    if (DdeInitializeA(&m_instance, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        m_instance = 0;
    m_loop.emplace(m_instance);
    // The callback has no other way to learn which instance to uninitialise.
    m_current = m_instance;
}

TestClient::~TestClient()
{
    if (m_instance != 0)
        DdeUninitialize(m_instance);
}

HCONV TestClient::connect(const char* service, const char* topic)
{
    HSZ serviceName = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
    HSZ topicName = DdeCreateStringHandleA(m_instance, topic, CP_WINANSI);
    CONVCONTEXT context{};
    // DDEML reads the structure's size from cb, so it must be set; the other fields stay zero. The
    // server's copy appears in m_lastContext.
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    HCONV conversation = DdeConnect(m_instance, serviceName, topicName, &context);
    // Both names are released whether or not the connection succeeded.
    DdeFreeStringHandle(m_instance, serviceName);
    DdeFreeStringHandle(m_instance, topicName);
    return conversation;
}

QByteArray WithNul(const char* text)
{
    // The explicit length keeps the terminator inside the array: "ok" gives 3 bytes.
    return QByteArray(text, qsizetype(std::strlen(text) + 1));
}
