// The calls of ddeml.h: argument checks and handle look-ups; the work is in dde_*.cpp.

#include "dde/ddeml.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dde/bus/dde_wide_names.h"
#include "dde/client/dde_abandon.h"
#include "dde/client/dde_client.h"
#include "dde/core/dde_blocking.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_instance.h"
#include "dde/server/dde_registrations.h"
#include "dde/server/dde_server.h"
#include "dde/server/dde_server_data.h"

namespace {

// With this size DdeClientTransaction takes its data as a data handle.
constexpr DWORD kDataIsHandle = 0xFFFFFFFF;

// Threads may initialise instances at once; each gets its own id.
std::atomic<DWORD> g_lastInstanceId = 0;

// The instance, when it holds the string handle; otherwise the failure is recorded.
dde::Instance* InstanceHolding(DWORD instance, HSZ handle)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found != nullptr && !found->ownsString(handle)) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    return found;
}

// A string handle of the program's, for a name already checked.
HSZ MakeProgramString(dde::Instance& instance, const std::string& name)
{
    DdeString* made = instance.makeString(name);
    ++made->programReferences;
    return made->handle;
}

// Copies at most size - 1 units of text and a NUL; with a null buffer, gives the length.
template<typename Unit> DWORD CopyOut(std::basic_string_view<Unit> text, Unit* buffer, DWORD size)
{
    if (buffer == nullptr)
        return DWORD(text.size());
    if (size == 0)
        return 0;
    const std::size_t copied = std::min<std::size_t>(text.size(), size - 1);
    std::copy_n(text.data(), copied, buffer);
    buffer[copied] = Unit(0);
    return DWORD(copied);
}

// A handle that no instance holds (never made, freed, or ended): the calling thread's instances
// record the failure, as the thread's own call.
void FailUnknownHandle()
{
    for (dde::Instance* each : dde::InstancesOfThisThread())
        each->fail(DMLERR_INVALIDPARAMETER);
}

// A data handle that the caller does not own is the library's once passed on, whatever happens
// next.
void TakeOver(DdeData* handle)
{
    if (handle == nullptr || handle->appOwned)
        return;
    if (dde::Instance* owner = dde::InstanceOf(handle->handle))
        owner->releaseData(handle);
}

bool IsDataTransaction(UINT type)
{
    const UINT start = type & ~(XTYPF_NODATA | XTYPF_ACKREQ);
    return type == XTYP_REQUEST || type == XTYP_POKE || type == XTYP_ADVSTOP
           || start == XTYP_ADVSTART;
}

// Request, poke and advise: an item and a format always; data (bytes or a handle) for a poke only.
HDDEDATA DataTransaction(BYTE* data, DWORD size, DdeConversation* live, dde::Instance* instance,
                         DdeData* handle, HSZ item, UINT format, UINT type, DWORD timeout,
                         DWORD* result)
{
    std::vector<BYTE> bytes;
    DdeString* itemString = instance->findString(item);
    bool valid = live->isClient && itemString != nullptr;
    if (size == kDataIsHandle) {
        const bool ours = handle != nullptr && instance->findData(handle->handle) == handle;
        valid = valid && ours && type == XTYP_POKE;
        if (ours) {
            bytes = handle->bytes;
            format = handle->format != 0 ? handle->format : format;
        }
        TakeOver(handle);
    } else if (data != nullptr) {
        valid = valid && type == XTYP_POKE;
        bytes.assign(data, data + size);
    } else {
        valid = valid && size == 0;
    }
    if (!valid || format == 0) {
        instance->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (live->isEnded() || instance->busLost()) {
        instance->fail(DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    return dde::Transaction::start(*live, type, itemString, format, bytes, timeout, result);
}

}  // namespace

UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD)
{
    if (instance == nullptr)
        return DMLERR_INVALIDPARAMETER;
    // The id of a live instance of this thread reinitialises it.
    if (dde::Instance* live = dde::FindInstance(*instance)) {
        const UINT error = live->reinitialise(command);
        if (error == DMLERR_NO_ERROR)
            dde::WatchRegistrations(*live);
        return error;
    }
    *instance = 0;
    // A monitor would see every program's DDE traffic: the bus gives that to its monitors alone.
    if ((command & APPCLASS_MONITOR) != 0)
        return DMLERR_INVALIDPARAMETER;
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return DMLERR_SYS_ERROR;
    // Not waiting for the bus's answer to our hello: it travels with the first call, a round trip
    // less. A socket that no bus listens on has failed above, and so may a bus reached through a
    // program (unixexec) that ended already; one that ends later fails the first call that needs
    // it, with DMLERR_SYS_ERROR.
    dde::BusPtr bus(raw);
    std::unique_ptr<dde::EventLoop> loop = dde::EventLoop::make(bus.get());
    if (!loop)
        return DMLERR_SYS_ERROR;
    const DWORD id = ++g_lastInstanceId;
    auto made =
        std::make_unique<dde::Instance>(id, callback, command, std::move(bus), std::move(loop));
    dde::WatchRegistrations(*made);
    made->rearm();
    dde::RegisterInstance(std::move(made));
    *instance = id;
    return DMLERR_NO_ERROR;
}

// The instance is the same as an A one: each string handle knows how it was spelt.
UINT DdeInitializeW(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD reserved)
{
    return DdeInitializeA(instance, callback, command, reserved);
}

BOOL DdeUninitialize(DWORD instance)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return 0;
    found->shutDown();
    dde::UnregisterInstance(instance);
    dde::FreeRetiredInstances();
    return 1;
}

int DdeGetEventFd(DWORD instance)
{
    const dde::Instance* found = dde::FindInstance(instance);
    return found != nullptr ? found->eventFd() : -1;
}

UINT DdeDispatchEvents(DWORD instance)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return DMLERR_DLL_NOT_INITIALIZED;
    // Inside one of its own callbacks, or its own wait: the work there is the library's already.
    if (found->isBusy())
        return DMLERR_REENTRANCY;
    found->dispatchEvents();
    dde::FreeRetiredInstances();
    return DMLERR_NO_ERROR;
}

UINT DdeGetLastError(DWORD instance)
{
    dde::Instance* found = dde::FindInstance(instance);
    return found == nullptr ? DMLERR_DLL_NOT_INITIALIZED : found->takeLastError();
}

BOOL DdeSetConnectTimeout(DWORD instance, DWORD timeoutMs)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return 0;
    if (timeoutMs == 0) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    found->setConnectTimeoutUs(std::uint64_t(timeoutMs) * 1000);
    return 1;
}

HSZ DdeCreateStringHandleA(DWORD instance, const char* text, int)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return nullptr;
    if (text == nullptr || std::strlen(text) > dde::kMaxNameLength) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    return MakeProgramString(*found, text);
}

HSZ DdeCreateStringHandleW(DWORD instance, const WCHAR* text, int)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return nullptr;
    std::optional<std::string> name;
    if (text != nullptr && std::u16string_view(text).size() <= dde::kMaxNameLength)
        name = dde::NameOfWide(text);
    // Its bytes travel as a name's, which the partners take up to the same length.
    if (!name || name->size() > dde::kMaxNameLength) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    return MakeProgramString(*found, *name);
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ handle)
{
    dde::Instance* found = InstanceHolding(instance, handle);
    if (found == nullptr)
        return 0;
    DdeString* live = found->findString(handle);
    if (live->programReferences == 0) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    --live->programReferences;
    found->releaseString(live);
    return 1;
}

DWORD DdeQueryStringA(DWORD instance, HSZ handle, char* buffer, DWORD size, int)
{
    dde::Instance* found = InstanceHolding(instance, handle);
    if (found == nullptr)
        return 0;
    const std::string text = dde::AnsiOfName(found->findString(handle)->text);
    return CopyOut(std::string_view(text), buffer, size);
}

DWORD DdeQueryStringW(DWORD instance, HSZ handle, WCHAR* buffer, DWORD size, int)
{
    dde::Instance* found = InstanceHolding(instance, handle);
    if (found == nullptr)
        return 0;
    const std::u16string text = dde::WideOfName(found->findString(handle)->text);
    return CopyOut(std::u16string_view(text), buffer, size);
}

int DdeCmpStringHandles(HSZ a, HSZ b)
{
    const DdeString* liveA = dde::LiveString(a);
    const DdeString* liveB = dde::LiveString(b);
    const std::string left = liveA != nullptr ? liveA->folded : std::string();
    const std::string right = liveB != nullptr ? liveB->folded : std::string();
    const int order = left.compare(right);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ, UINT command)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return nullptr;
    const bool registering = (command & DNS_REGISTER) != 0;
    const bool unregistering = (command & DNS_UNREGISTER) != 0;
    // Connects reach a server only at the names it registered: the filter cannot be turned off.
    if ((command & DNS_FILTEROFF) != 0
        || (command & ~(DNS_REGISTER | DNS_UNREGISTER | DNS_FILTERON)) != 0) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (command == DNS_FILTERON && !found->clientOnly())
        return found->acknowledged();
    if (registering == unregistering || found->clientOnly()
        || (service != nullptr && !found->ownsString(service))
        || (registering && service == nullptr)) {
        found->fail(registering && found->clientOnly() ? DMLERR_DLL_USAGE
                                                       : DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (found->busLost()) {
        found->fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    DdeString* named = found->findString(service);
    const bool done =
        registering ? dde::RegisterService(*found, named) : dde::UnregisterService(*found, named);
    return done ? found->acknowledged() : nullptr;
}

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, CONVCONTEXT* context)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return nullptr;
    // A null service or topic is a wildcard.
    if ((service != nullptr && !found->ownsString(service))
        || (topic != nullptr && !found->ownsString(topic))
        || (context != nullptr && context->cb != sizeof(CONVCONTEXT))) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (found->busLost()) {
        found->fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    CONVCONTEXT defaults{};
    defaults.cb = sizeof defaults;
    defaults.iCodePage = CP_WINANSI;
    DdeString* serviceString = found->findString(service);
    DdeString* topicString = found->findString(topic);
    const CONVCONTEXT& used = context != nullptr ? *context : defaults;
    const DdeConversation* made =
        serviceString == nullptr || topicString == nullptr
            ? dde::ConnectFirstOffered(*found, serviceString, topicString, used)
            : dde::Connect(*found, serviceString, topicString, used);
    return made != nullptr ? made->handle : nullptr;
}

BOOL DdeDisconnect(HCONV conversation)
{
    DdeConversation* live = dde::LiveConversation(conversation);
    if (live == nullptr) {
        FailUnknownHandle();
        return 0;
    }
    // Already ended by the partner: its XTYP_DISCONNECT callback is running now.
    if (!live->isEnded())
        dde::DisconnectFromHere(live);
    return 1;
}

UINT DdeQueryConvInfo(HCONV conversation, DWORD transaction, CONVINFO* info)
{
    DdeConversation* live = dde::LiveConversation(conversation);
    dde::Instance* instance = dde::InstanceOfLive(live);
    if (instance == nullptr) {
        FailUnknownHandle();
        return 0;
    }
    // 0 stands for QID_SYNC too, as it did in earlier versions of this library.
    const bool ofConversation = transaction == QID_SYNC || transaction == 0;
    if (info == nullptr || info->cb < sizeof(CONVINFO)) {
        instance->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    const dde::Transaction* asked =
        ofConversation ? nullptr : dde::FindTransaction(*live, transaction);
    if (!ofConversation && asked == nullptr) {
        instance->fail(DMLERR_UNFOUND_QUEUE_ID);
        return 0;
    }
    const DWORD size = info->cb;
    *info = CONVINFO{};
    info->cb = size;
    info->hUser = asked != nullptr ? asked->user() : live->user;
    info->wLastError = live->lastError;
    // A client has no service of its own: a server's partner is named by its unique bus name.
    if (!live->isClient && live->partner == nullptr)
        live->partner = instance->makeString(live->peer);
    info->hszSvcPartner = live->isClient ? live->service->handle : live->partner->handle;
    info->hszServiceReq = live->service->handle;
    info->hszTopic = live->topic->handle;
    info->ConvCtxt = live->context;
    // Both sides always use this library: the partner is local in DDE's sense.
    info->wStatus = (live->isEnded() ? ST_TERMINATED : ST_CONNECTED) | ST_ISLOCAL
                    | (live->isClient ? ST_CLIENT : 0) | (live->otherSide ? ST_ISSELF : 0);
    info->wStatus |=
        (live->isBlocked() ? ST_BLOCKED : 0) | (live->blocksAfterNext() ? ST_BLOCKNEXT : 0);
    info->wConvst = live->isEnded() ? XST_NULL : XST_CONNECTED;
    info->wStatus |= live->links.empty() ? 0 : ST_ADVISE;
    // Its list may have been freed since: the handle tells.
    if (instance->findList(live->list) != nullptr) {
        info->wStatus |= ST_INLIST;
        info->hConvList = live->list;
    }
    if (asked != nullptr) {
        info->hszItem = asked->item() != nullptr ? asked->item()->handle : nullptr;
        info->wFmt = asked->format();
        info->wType = asked->type();
        info->wConvst = asked->state();
    }
    return UINT(sizeof(CONVINFO));
}

HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* source, DWORD size, DWORD offset, HSZ item,
                             UINT format, UINT command)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return nullptr;
    // Without a source, size zeros for DdeAddData to fill, which it fills as far as it may grow.
    if ((source == nullptr && size > dde::kMaxDataBytes)
        || (item != nullptr && !found->ownsString(item)) || (command & ~HDATA_APPOWNED) != 0) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    // The handle holds size bytes, read from the source from offset on.
    const BYTE* from = source != nullptr ? source + offset : nullptr;
    return found->makeData(from, size, format, (command & HDATA_APPOWNED) != 0)->handle;
}

DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD size, DWORD offset)
{
    DdeData* live = dde::LiveData(data);
    if (live == nullptr) {
        FailUnknownHandle();
        return 0;
    }
    if (offset > live->bytes.size()) {
        dde::InstanceOf(data)->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    const std::size_t available = live->bytes.size() - offset;
    if (destination == nullptr)
        return DWORD(available);
    const std::size_t copied = std::min<std::size_t>(available, size);
    // An empty handle's bytes have no address at all.
    if (copied > 0)
        std::memcpy(destination, live->bytes.data() + offset, copied);
    return DWORD(copied);
}

BYTE* DdeAccessData(HDDEDATA data, DWORD* size)
{
    DdeData* live = dde::LiveData(data);
    if (live == nullptr) {
        FailUnknownHandle();
        return nullptr;
    }
    if (size != nullptr)
        *size = DWORD(live->bytes.size());
    return live->bytes.data();
}

BOOL DdeUnaccessData(HDDEDATA data)
{
    if (dde::LiveData(data) == nullptr) {
        FailUnknownHandle();
        return 0;
    }
    return 1;
}

BOOL DdeFreeDataHandle(HDDEDATA data)
{
    DdeData* live = dde::LiveData(data);
    if (live == nullptr) {
        FailUnknownHandle();
        return 0;
    }
    dde::InstanceOf(data)->releaseData(live);
    return 1;
}

HDDEDATA DdeClientTransaction(BYTE* data, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD* result)
{
    DdeData* handle =
        size == kDataIsHandle ? dde::LiveData(reinterpret_cast<HDDEDATA>(data)) : nullptr;
    DdeConversation* live = dde::LiveConversation(conversation);
    dde::Instance* instance = dde::InstanceOfLive(live);
    if (instance == nullptr) {
        TakeOver(handle);
        FailUnknownHandle();
        return nullptr;
    }
    if (IsDataTransaction(type))
        return DataTransaction(data, size, live, instance, handle, item, format, type, timeout,
                               result);
    std::vector<BYTE> command;
    bool valid = live->isClient && type == XTYP_EXECUTE && item == nullptr;
    if (size == kDataIsHandle) {
        const bool ours = handle != nullptr && instance->findData(handle->handle) == handle;
        valid = valid && ours;
        if (ours) {
            command = handle->bytes;
            format = handle->format;
            TakeOver(handle);
        }
    } else if (data != nullptr) {
        command.assign(data, data + size);
    } else {
        valid = valid && size == 0;
    }
    if (!valid) {
        instance->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (live->isEnded() || instance->busLost()) {
        instance->fail(DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    // An execute's format may be left 0; its command is text then.
    return dde::Transaction::start(*live, XTYP_EXECUTE, nullptr, format != 0 ? format : CF_TEXT,
                                   command, timeout, result);
}

HDDEDATA DdeAddData(HDDEDATA data, const BYTE* source, DWORD size, DWORD offset)
{
    DdeData* live = dde::LiveData(data);
    if (live == nullptr)
        return nullptr;
    dde::Instance* instance = dde::InstanceOf(data);
    // The library's shared answer of success holds no bytes, and gets none.
    if (instance->isAcknowledged(live) || (source == nullptr && size != 0)
        || std::uint64_t(offset) + size > dde::kMaxDataBytes) {
        instance->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (live->bytes.size() < offset + size)
        live->bytes.resize(offset + size);
    if (size > 0)
        std::memcpy(live->bytes.data() + offset, source, size);
    return live->handle;
}

BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return 0;
    // A null topic or item is a wildcard.
    if ((topic != nullptr && !found->ownsString(topic))
        || (item != nullptr && !found->ownsString(item)) || found->clientOnly()) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    if (!found->busLost())
        dde::PostAdvise(*found, found->findString(topic), found->findString(item));
    return 1;
}

BOOL DdeEnableCallback(DWORD instance, HCONV conversation, UINT command)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return 0;
    DdeConversation* live = dde::LiveConversation(conversation);
    const bool known = command == EC_ENABLEALL || command == EC_ENABLEONE || command == EC_DISABLE
                       || command == EC_QUERYWAITING;
    if (!known || (conversation != nullptr && (live == nullptr || live->instance != found))) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    if (live != nullptr)
        return dde::EnableCallback(*live, command) ? 1 : 0;
    bool waiting = false;
    for (DdeConversation* each : found->conversations())
        waiting = dde::EnableCallback(*each, command) || waiting;
    return command != EC_QUERYWAITING || waiting ? 1 : 0;
}

BOOL DdeAbandonTransaction(DWORD instance, HCONV conversation, DWORD transaction)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return 0;
    if (conversation == nullptr) {
        for (DdeConversation* each : found->conversations())
            dde::AbandonAll(*each);
        return 1;
    }
    DdeConversation* live = dde::LiveConversation(conversation);
    if (live == nullptr || live->instance != found || !live->isClient) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    if (transaction == 0) {
        dde::AbandonAll(*live);
        return 1;
    }
    if (!dde::Abandon(*live, transaction)) {
        found->fail(DMLERR_UNFOUND_QUEUE_ID);
        return 0;
    }
    return 1;
}
