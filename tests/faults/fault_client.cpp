#include "fault_client.h"

#include <QTest>

namespace {

HDDEDATA OnDde(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_XACT_COMPLETE) {
        ++FaultClient::m_completions;
        FaultClient::m_acknowledged += data != nullptr;
    } else if (type == XTYP_DISCONNECT) {
        ++FaultClient::m_disconnects;
    } else if (type == XTYP_ADVDATA) {
        ++FaultClient::m_advised;
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    }
    return nullptr;
}

HDDEDATA Transact(HCONV conversation, const QByteArray& command, DWORD timeout)
{
    // The NUL is part of the size sent: "ok" goes out as three bytes.
    QByteArray bytes = command + '\0';
    DWORD result = 0;
    return DdeClientTransaction(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()),
                                conversation, nullptr, CF_TEXT, XTYP_EXECUTE, timeout, &result);
}

}  // namespace

FaultClient::FaultClient()
{
    m_completions = m_acknowledged = m_disconnects = m_advised = 0;
    if (DdeInitializeA(&m_instance, OnDde, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        m_instance = 0;
    m_loop.emplace(m_instance);
}

FaultClient::~FaultClient()
{
    if (m_instance != 0)
        DdeUninitialize(m_instance);
}

bool FaultClient::connectTo(const char* service, const char* topic, int waitMs)
{
    // Each failed attempt is followed by event processing before the next, until one succeeds or
    // waitMs has passed.
    return QTest::qWaitFor([&] { return connectOnce(service, topic); }, waitMs);
}

bool FaultClient::connectOnce(const char* service, const char* topic)
{
    HSZ serviceName = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
    HSZ topicName = DdeCreateStringHandleA(m_instance, topic, CP_WINANSI);
    m_conversation = DdeConnect(m_instance, serviceName, topicName, nullptr);
    DdeFreeStringHandle(m_instance, serviceName);
    DdeFreeStringHandle(m_instance, topicName);
    return m_conversation != nullptr;
}

bool FaultClient::startExecute(const QByteArray& command)
{
    return Transact(m_conversation, command, TIMEOUT_ASYNC) != nullptr;
}

bool FaultClient::executeAndWait(const QByteArray& command, DWORD timeoutMs)
{
    return Transact(m_conversation, command, timeoutMs) != nullptr;
}

bool FaultClient::startAdvise(const QByteArray& item)
{
    HSZ itemName = DdeCreateStringHandleA(m_instance, item.constData(), CP_WINANSI);
    DWORD result = 0;
    const bool started = DdeClientTransaction(nullptr, 0, m_conversation, itemName, CF_TEXT,
                                              XTYP_ADVSTART, 10000, &result)
                         != nullptr;
    DdeFreeStringHandle(m_instance, itemName);
    return started;
}
