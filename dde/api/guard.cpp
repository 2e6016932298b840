// The guard of the calls of ddeml.h: what a failed call records.

#include "dde/api/guard.h"

#include "dde/core/dde_instance.h"

namespace dde {

void FailForMemory(DWORD instance) noexcept
{
    if (Instance* found = FindInstance(instance))
        found->fail(DMLERR_MEMORY_ERROR);
}

}  // namespace dde
