#pragma once
// A method call that waits for its answer while the other instances of this
// thread keep working, so that a client and a server may share one thread.

#include <cstdint>

#include "platform/dde/dde_instance.h"

namespace dde {

// As sd_bus_call: >= 0 with *reply set, or a negative errno (-ETIMEDOUT) with error set.
// timeoutUs 0 means sd-bus's default of 25 s.
int callAndWait(Instance& instance, sd_bus_message* call, std::uint64_t timeoutUs, sd_bus_error* error,
                MessagePtr& reply);

}  // namespace dde
