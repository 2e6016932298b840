#pragma once
// What a call of ddeml.h throws stays inside the library: its callers are C programs, ctypes and
// other FFIs, through which an exception ends the program. The library throws only when memory
// runs out, or when an instance's table of one kind is full (dde/core/dde_bounds.h); the call
// then fails as the reference says it does, and the instance records DMLERR_MEMORY_ERROR.

#include <exception>

#include "dde/ddeml.h"

namespace dde {

// DMLERR_MEMORY_ERROR recorded with the instance of this thread that id names, if there is one.
void FailForMemory(DWORD instance) noexcept;

// body's result; failure, with FailForMemory(instance), when body throws.
template<typename Result, typename Body>
Result Guarded(DWORD instance, Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception&) {
        FailForMemory(instance);
        return failure;
    }
}

}  // namespace dde
