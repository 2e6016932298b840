/*
 * Answers the DDE calls and WinExec from values that a test has set in g_fakeDde, and logs there
 * what the tests compare. Handles are plain numbers, held in sets of live strings and open
 * conversations, so a later call on a freed string or an ended conversation is refused. serverEnds
 * plays the server through the callback that DdeInitializeA kept, so an instance must have been
 * made since the last reset.
 */
#include "fake_ddeml.h"

#include "platform/process/win_exec.h"

#include <QString>

FakeDde g_fakeDde;

namespace {

constexpr DWORD kInstance = 7;
// Starts above zero so that no handle equals null, which means failure. reset() leaves it alone,
// so a handle kept from an earlier test matches none made later.
std::uintptr_t g_nextHandle = 0x1000;

template<typename Handle> Handle NewHandle()
{
    return reinterpret_cast<Handle>(g_nextHandle++);
}

}  // namespace

void FakeDde::serverEnds(HCONV conversation)
{
    // Erased before the callback runs, so a DdeDisconnect made from inside it finds nothing and
    // returns 0.
    openConversations.erase(conversation);
    callback(XTYP_DISCONNECT, 0, conversation, nullptr, nullptr, nullptr, 0, 0);
}

void FakeDde::reset()
{
    *this = FakeDde{};
}

UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD)
{
    g_fakeDde.calls << QString("DdeInitializeA %1").arg(command);
    g_fakeDde.callback = callback;
    *instance = kInstance;
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD)
{
    g_fakeDde.calls
        << QString("DdeUninitialize, %1 string handles live").arg(g_fakeDde.liveHandles.size());
    return 1;
}

// The fake has no loop: a test calls the callback itself. The adapter then watches nothing.
int DdeGetEventFd(DWORD)
{
    return -1;
}

UINT DdeDispatchEvents(DWORD)
{
    return DMLERR_DLL_NOT_INITIALIZED;
}

HSZ DdeCreateStringHandleA(DWORD, const char* text, int codePage)
{
    g_fakeDde.calls << QString("DdeCreateStringHandleA %1 %2").arg(text).arg(codePage);
    HSZ handle = NewHandle<HSZ>();
    g_fakeDde.liveHandles.insert(handle);
    return handle;
}

BOOL DdeFreeStringHandle(DWORD, HSZ handle)
{
    g_fakeDde.calls << "DdeFreeStringHandle";
    return BOOL(g_fakeDde.liveHandles.erase(handle));
}

HCONV DdeConnect(DWORD, HSZ service, HSZ topic, CONVCONTEXT* context)
{
    g_fakeDde.calls << "DdeConnect";
    // Checked before the scripted answers, so a connect on a freed name uses up no answer.
    if (!g_fakeDde.liveHandles.count(service) || !g_fakeDde.liveHandles.count(topic))
        return nullptr;
    g_fakeDde.lastContext = *context;
    bool accepted = true;
    // With {false, true} the first connect is refused and the second accepted; a third finds the
    // queue empty and is accepted.
    if (!g_fakeDde.connectAnswers.empty()) {
        accepted = g_fakeDde.connectAnswers.front();
        g_fakeDde.connectAnswers.pop_front();
    }
    if (!accepted)
        return nullptr;
    HCONV conversation = NewHandle<HCONV>();
    g_fakeDde.openConversations.insert(conversation);
    return conversation;
}

UINT DdeQueryConvInfo(HCONV, DWORD, CONVINFO* info)
{
    g_fakeDde.calls << "DdeQueryConvInfo";
    info->wFmt = g_fakeDde.conversationFormat;
    return 1;
}

BOOL DdeDisconnect(HCONV conversation)
{
    g_fakeDde.calls << "DdeDisconnect";
    return BOOL(g_fakeDde.openConversations.erase(conversation));
}

HDDEDATA DdeCreateDataHandle(DWORD, const BYTE* source, DWORD size, DWORD, HSZ item, UINT format,
                             UINT command)
{
    g_fakeDde.calls << QString("DdeCreateDataHandle item=%1").arg(item ? "set" : "none");
    // Copies exactly size bytes, so a terminating null that the caller counts shows up in
    // lastData.
    g_fakeDde.lastData = QByteArray(reinterpret_cast<const char*>(source), qsizetype(size));
    g_fakeDde.lastDataFormat = format;
    g_fakeDde.lastDataCommand = command;
    return g_fakeDde.dataHandleFails ? nullptr : NewHandle<HDDEDATA>();
}

HDDEDATA DdeClientTransaction(BYTE*, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD* result)
{
    g_fakeDde.calls << QString("DdeClientTransaction size=%1 item=%2 format=%3 type=%4 timeout=%5")
                           .arg(size, 0, 16)
                           .arg(item ? "set" : "none")
                           .arg(format)
                           .arg(type, 0, 16)
                           .arg(timeout, 0, 16);
    if (g_fakeDde.transactionFails || !g_fakeDde.openConversations.count(conversation))
        return nullptr;
    *result = 42;
    // Non-null says that the transaction started; the value is no handle made by NewHandle.
    return reinterpret_cast<HDDEDATA>(1);
}

UINT WinExec(const char* commandLine, UINT showCommand)
{
    g_fakeDde.calls << QString("WinExec %1 %2").arg(commandLine).arg(showCommand);
    return g_fakeDde.winExecResult;
}
