#pragma once
// A method call that waits for its answer while the other instances of this
// thread keep working, so that a client and a server may share one thread.

#include <cstdint>
#include <functional>
#include <string>

#include "dde/core/dde_instance.h"

namespace dde {

// As sd_bus_call: >= 0 with *reply set, or a negative errno (-ETIMEDOUT) with error set.
// timeoutUs 0 means sd-bus's default of 25 s. Only an answer from answerer counts; empty
// means the unique name called, or the bus for a call to the bus, or anyone for a call to
// a well-known name.
int CallAndWait(Instance& instance, sd_bus_message* call, std::uint64_t timeoutUs,
                sd_bus_error* error, MessagePtr& reply, const std::string& answerer = {});

// A call of a connect, bounded by the instance's connect timeout (DdeSetConnectTimeout); one that
// ran out of time is noted for Instance::failConnect.
int CallForConnect(Instance& instance, sd_bus_message* call, sd_bus_error* error, MessagePtr& reply,
                   const std::string& answerer = {});

// A transaction's synchronous call, with DDEML's timeout in ms (0: sd-bus's default), and the
// instance rearmed after it. On a failure *timedOut tells a timeout from a server that left
// without answering: sd-bus gives -ETIMEDOUT for the bus's NoReply too.
int CallTransaction(Instance& instance, sd_bus_message* call, DWORD timeoutMs, sd_bus_error* error,
                    MessagePtr& reply, bool* timedOut);

// The same with any test of who may answer: a reply it refuses is taken for a forged one, and
// the call waits on for the next.
using ReplyFilter = std::function<bool(sd_bus_message* reply)>;
int CallAndWait(Instance& instance, sd_bus_message* call, std::uint64_t timeoutUs,
                sd_bus_error* error, MessagePtr& reply, const ReplyFilter& accepts);
int CallForConnect(Instance& instance, sd_bus_message* call, sd_bus_error* error, MessagePtr& reply,
                   const ReplyFilter& accepts);

}  // namespace dde
