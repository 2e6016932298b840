// The calls of ddeml.h for a client's transactions: started, and abandoned.

#include "dde/ddeml.h"

#include <vector>

#include "dde/api/checks.h"
#include "dde/api/guard.h"
#include "dde/client/dde_abandon.h"
#include "dde/client/dde_transaction.h"
#include "dde/core/dde_instance.h"

namespace {

// With this size DdeClientTransaction takes its data as a data handle.
constexpr DWORD kDataIsHandle = 0xFFFFFFFF;

// A data handle that the caller does not own is the library's once passed on, whatever happens
// next.
void TakeOver(DdeData* handle)
{
    // Data that the program owns stays with it, so it can pass the same handle again.
    if (handle == nullptr || handle->appOwned)
        return;
    // The owner is found from the handle itself, not from the conversation, so data of another
    // instance goes back to the instance that holds it. Callers copy what they need first, as the
    // data may be gone afterwards.
    if (dde::Instance* owner = dde::InstanceOf(handle->handle))
        owner->releaseData(handle);
}

// The two flag bits are masked off for an advise start alone. A request, poke or advise stop with
// one of them added matches nothing here, and then fails as an execute of the wrong type.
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
    // Holds a copy of the data, because a handle is released before the transaction starts.
    std::vector<BYTE> bytes;
    DdeString* itemString = instance->findString(item);
    bool valid = live->isClient && itemString != nullptr;
    if (size == kDataIsHandle) {
        // The handle must be live and belong to the conversation's own instance; one from another
        // instance makes the call invalid.
        const bool ours = handle != nullptr && instance->findData(handle->handle) == handle;
        valid = valid && ours && type == XTYP_POKE;
        if (ours) {
            bytes = handle->bytes;
            // The format stored with the handle wins over the argument, which counts only when the
            // handle has none.
            format = handle->format != 0 ? handle->format : format;
        }
        // Comes after the copies above and before the checks below, so the handle is given up even
        // when the call then fails.
        TakeOver(handle);
    } else if (data != nullptr) {
        valid = valid && type == XTYP_POKE;
        bytes.assign(data, data + size);
    } else {
        // Null data with size 0 is valid for all four types; for a poke it means an empty value.
        valid = valid && size == 0;
    }
    // Tested only now because a handle may have supplied the format: an argument of 0 is fine for
    // a poke whose handle carries one.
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

HDDEDATA DdeClientTransaction(BYTE* data, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD* result)
{
    return dde::Guarded(dde::InstanceIdOf(conversation), HDDEDATA(nullptr), [&]() -> HDDEDATA {
        // With this size data is a handle's value, not an address to read. It is looked up before
        // the conversation is checked, so that it can be released even when the conversation is
        // dead.
        DdeData* handle =
            size == kDataIsHandle ? dde::LiveData(reinterpret_cast<HDDEDATA>(data)) : nullptr;
        DdeConversation* live = dde::LiveConversation(conversation);
        dde::Instance* instance = dde::InstanceOfLive(live);
        if (instance == nullptr) {
            TakeOver(handle);
            dde::FailUnknownHandle();
            return nullptr;
        }
        // Any type that is not a data transaction goes on below, where only XTYP_EXECUTE is valid.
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
            // Null data with size 0 runs on as an empty command.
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
    });
}

// Abandons at three widths: a null conversation means all those of the instance, whatever the
// transaction id; an id of 0 means all transactions of one conversation; any other id means that
// transaction alone.
BOOL DdeAbandonTransaction(DWORD instance, HCONV conversation, DWORD transaction)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return 0;
        if (conversation == nullptr) {
            for (DdeConversation* each : found->conversations())
                dde::AbandonAll(*each);
            return 1;
        }
        DdeConversation* live = dde::LiveConversation(conversation);
        // The lookup is not told the instance, so a conversation of another instance has to be
        // refused here.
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
    });
}
