/*
 * Answers the DDE calls and WinExec from one global record instead of a real server. Each of these
 * functions first appends a line to the record's call list, then updates the sets of live string
 * handles and open conversations or returns a scripted answer. A test resets the record, scripts
 * the answers, runs the component and reads back the list, the sets and the last data seen.
 */
#include "fake_ddeml.h"

#include "platform/process/win_exec.h"

#include <QString>

FakeDde fakeDde;

namespace {

constexpr DWORD kInstance = 7;
// Not part of the record, so a reset does not restart it: a handle left from an earlier test never
// equals a new one. Starting above zero keeps handles distinct from the null that means refusal.
std::uintptr_t nextHandle = 0x1000;

template<typename Handle> Handle NewHandle()
{
    return reinterpret_cast<Handle>(nextHandle++);
}

}  // namespace

// Needs a callback stored by DdeInitializeA. The conversation leaves the open set first, so
// whatever the client calls from inside the callback already finds it ended.
void FakeDde::serverEnds(HCONV conversation)
{
    openConversations.erase(conversation);
    callback(XTYP_DISCONNECT, 0, conversation, nullptr, nullptr, nullptr, 0, 0);
}

void FakeDde::reset()
{
    *this = FakeDde{};
}

UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD)
{
    fakeDde.calls << QString("DdeInitializeA %1").arg(command);
    fakeDde.callback = callback;
    *instance = kInstance;
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD)
{
    // The count in the line lets a test see whether the string handles were freed before this
    // call.
    fakeDde.calls
        << QString("DdeUninitialize, %1 string handles live").arg(fakeDde.liveHandles.size());
    return 1;
}

HSZ DdeCreateStringHandleA(DWORD, const char* text, int codePage)
{
    fakeDde.calls << QString("DdeCreateStringHandleA %1 %2").arg(text).arg(codePage);
    HSZ handle = NewHandle<HSZ>();
    fakeDde.liveHandles.insert(handle);
    return handle;
}

BOOL DdeFreeStringHandle(DWORD, HSZ handle)
{
    fakeDde.calls << "DdeFreeStringHandle";
    // erase gives 1 for a live handle and 0 for one already freed, which becomes the result.
    return BOOL(fakeDde.liveHandles.erase(handle));
}

HCONV DdeConnect(DWORD, HSZ service, HSZ topic, CONVCONTEXT* context)
{
    fakeDde.calls << "DdeConnect";
    // A freed or unknown name handle refuses the connect without using up a scripted answer.
    if (!fakeDde.liveHandles.count(service) || !fakeDde.liveHandles.count(topic))
        return nullptr;
    fakeDde.lastContext = *context;
    bool accepted = true;
    // Each connect takes one answer from the front. With {false, true} the first is refused and
    // the second accepted; later ones find the queue empty and are accepted.
    if (!fakeDde.connectAnswers.empty()) {
        accepted = fakeDde.connectAnswers.front();
        fakeDde.connectAnswers.pop_front();
    }
    if (!accepted)
        return nullptr;
    HCONV conversation = NewHandle<HCONV>();
    fakeDde.openConversations.insert(conversation);
    return conversation;
}

UINT DdeQueryConvInfo(HCONV, DWORD, CONVINFO* info)
{
    fakeDde.calls << "DdeQueryConvInfo";
    info->wFmt = fakeDde.conversationFormat;
    return 1;
}

BOOL DdeDisconnect(HCONV conversation)
{
    fakeDde.calls << "DdeDisconnect";
    return BOOL(fakeDde.openConversations.erase(conversation));
}

HDDEDATA DdeCreateDataHandle(DWORD, const BYTE* source, DWORD size, DWORD, HSZ item, UINT format,
                             UINT command)
{
    fakeDde.calls << QString("DdeCreateDataHandle item=%1").arg(item ? "set" : "none");
    fakeDde.lastData = QByteArray(reinterpret_cast<const char*>(source), qsizetype(size));
    fakeDde.lastDataFormat = format;
    fakeDde.lastDataCommand = command;
    return fakeDde.dataHandleFails ? nullptr : NewHandle<HDDEDATA>();
}

HDDEDATA DdeClientTransaction(BYTE*, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD* result)
{
    // Size, type and timeout are written in hexadecimal, the format in decimal.
    fakeDde.calls << QString("DdeClientTransaction size=%1 item=%2 format=%3 type=%4 timeout=%5")
                         .arg(size, 0, 16)
                         .arg(item ? "set" : "none")
                         .arg(format)
                         .arg(type, 0, 16)
                         .arg(timeout, 0, 16);
    // A conversation ended by either side is no longer in the open set, so its transaction fails
    // as a scripted failure does.
    if (fakeDde.transactionFails || !fakeDde.openConversations.count(conversation))
        return nullptr;
    *result = 42;
    return reinterpret_cast<HDDEDATA>(1);
}

UINT WinExec(const char* commandLine, UINT showCommand)
{
    fakeDde.calls << QString("WinExec %1 %2").arg(commandLine).arg(showCommand);
    return fakeDde.winExecResult;
}
