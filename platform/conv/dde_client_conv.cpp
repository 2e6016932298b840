#include "platform/conv/dde_client_conv.h"

#include "dde/adapters/ddeml_qt.h"
#include "platform/process/win_exec.h"

#include <cstring>

namespace {

// WinExec's results up to 31 are errors.
constexpr UINT kWinExecLastError = 31;
// With this size DdeClientTransaction takes its data as a data handle.
constexpr DWORD kDataIsHandle = 0xFFFFFFFF;

}  // namespace

DdeClientInstance* DdeClientInstance::m_sCurrent = nullptr;

DdeClientInstance::DdeClientInstance()
{
    m_sCurrent = this;
    if (DdeInitializeA(&m_id, &DdeClientInstance::callback, APPCLASS_STANDARD, 0)
        != DMLERR_NO_ERROR)
        m_id = 0;
    else
        m_loop = std::make_unique<DdeQtLoop>(m_id);
}

DdeClientInstance::~DdeClientInstance()
{
    m_loop.reset();
    if (m_id != 0)
        DdeUninitialize(m_id);
    m_sCurrent = nullptr;
}

HDDEDATA DdeClientInstance::callback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA,
                                     ULONG_PTR, ULONG_PTR)
{
    // Completions of asynchronous executes arrive here too; nobody waits for them.
    if (type != XTYP_DISCONNECT || m_sCurrent == nullptr)
        return nullptr;
    auto found = m_sCurrent->m_conversations.find(conversation);
    if (found != m_sCurrent->m_conversations.end())
        found->second->serverEnded();
    return nullptr;
}

TDdeClientConv::TDdeClientConv(DdeClientInstance& instance, const TDdeClientConvSettings& settings)
    : m_instance(instance), m_serviceApplication(settings.ServiceApplication),
      m_service(settings.DdeService), m_topic(settings.DdeTopic),
      m_connectMode(settings.ConnectMode)
{ }

TDdeClientConv::~TDdeClientConv()
{
    // With a conversation open this still raises OnClose, so whatever the handler refers to must
    // be alive at this point.
    CloseLink();
}

void TDdeClientConv::SetLink(const std::string& service, const std::string& topic)
{
    // Closing must come first: it clears the names and frees their handles. Done afterwards it
    // would wipe the new names.
    CloseLink();
    m_service = service;
    m_topic = topic;
}

bool TDdeClientConv::OpenLink()
{
    if (m_conversation != nullptr)
        return false;
    const DWORD instance = m_instance.id();
    // Handles left from a refused attempt or a conversation the server ended are used again;
    // CloseLink is what frees them.
    if (m_serviceHandle == nullptr)
        m_serviceHandle = DdeCreateStringHandleA(instance, m_service.c_str(), CP_WINANSI);
    if (m_topicHandle == nullptr)
        m_topicHandle = DdeCreateStringHandleA(instance, m_topic.c_str(), CP_WINANSI);

    CONVCONTEXT context{};
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    HCONV conversation = DdeConnect(instance, m_serviceHandle, m_topicHandle, &context);
    // One more attempt is made, and only when an application is configured and its start
    // succeeded.
    if (conversation == nullptr && !m_serviceApplication.empty()
        && WinExec(m_serviceApplication.c_str(), SW_SHOWMINNOACTIVE) > kWinExecLastError)
        conversation = DdeConnect(instance, m_serviceHandle, m_topicHandle, &context);
    if (conversation == nullptr)
        return false;

    CONVINFO info{};
    info.cb = sizeof info;
    DdeQueryConvInfo(conversation, 0, &info);
    // If the query fails, the zeroed info leaves the format at 0 and CF_TEXT is used.
    m_format = info.wFmt != 0 ? info.wFmt : CF_TEXT;
    m_conversation = conversation;
    m_instance.m_conversations[conversation] = this;
    return true;
}

void TDdeClientConv::CloseLink()
{
    if (m_conversation != nullptr) {
        HCONV conversation = m_conversation;
        if (OnClose)
            OnClose();
        forget();
        DdeDisconnect(conversation);
    }
    freeNames();
}

bool TDdeClientConv::ExecuteMacro(const char* command)
{
    if (m_conversation == nullptr)
        return false;
    // Not owned by us (command 0): the library frees it once it is passed on.
    HDDEDATA data = DdeCreateDataHandle(m_instance.id(), reinterpret_cast<const BYTE*>(command),
                                        DWORD(std::strlen(command) + 1), 0, nullptr, m_format, 0);
    if (data == nullptr)
        return false;
    DWORD transaction = 0;
    // The result tells only that the transaction was started. Its id is dropped, as the callback
    // ignores completions.
    return DdeClientTransaction(reinterpret_cast<BYTE*>(data), kDataIsHandle, m_conversation,
                                nullptr, m_format, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction)
           != nullptr;
}

void TDdeClientConv::serverEnded()
{
    // The names and their handles stay recorded until the next close link.
    forget();
    if (OnClose)
        OnClose();
}

void TDdeClientConv::forget()
{
    m_instance.m_conversations.erase(m_conversation);
    m_conversation = nullptr;
}

void TDdeClientConv::freeNames()
{
    if (m_serviceHandle != nullptr)
        DdeFreeStringHandle(m_instance.id(), m_serviceHandle);
    if (m_topicHandle != nullptr)
        DdeFreeStringHandle(m_instance.id(), m_topicHandle);
    m_serviceHandle = nullptr;
    m_topicHandle = nullptr;
    m_service.clear();
    m_topic.clear();
}
