// The calls of ddeml.h for data handles: made, filled, read and freed.

#include "dde/ddeml.h"

#include <algorithm>
#include <cstring>

#include "dde/api/checks.h"
#include "dde/api/guard.h"
#include "dde/core/dde_bounds.h"
#include "dde/core/dde_instance.h"

HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* source, DWORD size, DWORD offset, HSZ item,
                             UINT format, UINT command)
{
    return dde::Guarded(instance, HDDEDATA(nullptr), [&]() -> HDDEDATA {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return nullptr;
        // Without a source, size zeros for DdeAddData to fill, which it fills as far as it may
        // grow.
        if ((source == nullptr && size > dde::kMaxDataBytes) || !dde::IsNullOrOwn(*found, item)
            || (command & ~HDATA_APPOWNED) != 0) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        // The handle holds size bytes, read from the source from offset on.
        const BYTE* from = source != nullptr ? source + offset : nullptr;
        return found->makeData(from, size, format, (command & HDATA_APPOWNED) != 0)->handle;
    });
}

HDDEDATA DdeAddData(HDDEDATA data, const BYTE* source, DWORD size, DWORD offset)
{
    return dde::Guarded(dde::InstanceIdOf(data), HDDEDATA(nullptr), [&]() -> HDDEDATA {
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
    });
}

DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD size, DWORD offset)
{
    return dde::Guarded(dde::InstanceIdOf(data), DWORD(0), [&]() -> DWORD {
        DdeData* live = dde::LiveData(data);
        if (live == nullptr) {
            dde::FailUnknownHandle();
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
    });
}

BYTE* DdeAccessData(HDDEDATA data, DWORD* size)
{
    return dde::Guarded(dde::InstanceIdOf(data), static_cast<BYTE*>(nullptr), [&]() -> BYTE* {
        DdeData* live = dde::LiveData(data);
        if (live == nullptr) {
            dde::FailUnknownHandle();
            return nullptr;
        }
        if (size != nullptr)
            *size = DWORD(live->bytes.size());
        return live->bytes.data();
    });
}

BOOL DdeUnaccessData(HDDEDATA data)
{
    return dde::Guarded(dde::InstanceIdOf(data), BOOL(0), [&]() -> BOOL {
        if (dde::LiveData(data) == nullptr) {
            dde::FailUnknownHandle();
            return 0;
        }
        return 1;
    });
}

BOOL DdeFreeDataHandle(HDDEDATA data)
{
    return dde::Guarded(dde::InstanceIdOf(data), BOOL(0), [&]() -> BOOL {
        DdeData* live = dde::LiveData(data);
        if (live == nullptr) {
            dde::FailUnknownHandle();
            return 0;
        }
        dde::InstanceOf(data)->releaseData(live);
        return 1;
    });
}
