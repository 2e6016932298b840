// The calls of ddeml.h for string handles: made, kept, freed, read and compared.

#include "dde/ddeml.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dde/api/guard.h"
#include "dde/bus/dde_wide_names.h"
#include "dde/core/dde_instance.h"

namespace {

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

// The text of a string handle, as spell gives it for the call's units, copied out as CopyOut does.
template<typename Unit, typename Spell>
DWORD QueryText(DWORD instance, HSZ handle, Unit* buffer, DWORD size, Spell spell)
{
    dde::Instance* found = InstanceHolding(instance, handle);
    if (found == nullptr)
        return 0;
    const std::basic_string<Unit> text = spell(found->findString(handle)->text);
    return CopyOut(std::basic_string_view<Unit>(text), buffer, size);
}

}  // namespace

HSZ DdeCreateStringHandleA(DWORD instance, const char* text, int)
{
    return dde::Guarded(instance, HSZ(nullptr), [&]() -> HSZ {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return nullptr;
        if (text == nullptr || std::strlen(text) > dde::kMaxNameLength) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        return MakeProgramString(*found, text);
    });
}

HSZ DdeCreateStringHandleW(DWORD instance, const WCHAR* text, int)
{
    return dde::Guarded(instance, HSZ(nullptr), [&]() -> HSZ {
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
    });
}

BOOL DdeKeepStringHandle(DWORD instance, HSZ handle)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return 0;
        DdeString* live = found->findString(handle);
        if (live == nullptr) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return 0;
        }
        ++live->references;
        ++live->programReferences;
        return 1;
    });
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ handle)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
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
    });
}

DWORD DdeQueryStringA(DWORD instance, HSZ handle, char* buffer, DWORD size, int)
{
    return dde::Guarded(instance, DWORD(0), [&]() -> DWORD {
        return QueryText(instance, handle, buffer, size, dde::AnsiOfName);
    });
}

DWORD DdeQueryStringW(DWORD instance, HSZ handle, WCHAR* buffer, DWORD size, int)
{
    return dde::Guarded(instance, DWORD(0), [&]() -> DWORD {
        return QueryText(instance, handle, buffer, size, dde::WideOfName);
    });
}

// The one call outside the guard: it has no failure to return, and copies nothing, so it throws
// nothing.
int DdeCmpStringHandles(HSZ a, HSZ b)
{
    const DdeString* liveA = dde::LiveString(a);
    const DdeString* liveB = dde::LiveString(b);
    const std::string_view left = liveA != nullptr ? liveA->folded : std::string_view();
    const std::string_view right = liveB != nullptr ? liveB->folded : std::string_view();
    const int order = left.compare(right);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
