#pragma once
// The calls of one conversation that its server holds: while the conversation is disabled
// (DdeEnableCallback) or after its callback answered CBR_BLOCK. Each call is kept, referenced,
// with the handler that reads it, delivers it to the callback and answers it, so that it is
// delivered again later through the same path.

#include <cstddef>
#include <deque>
#include <optional>

#include "dde/bus/sd_bus_handles.h"
#include "dde/core/dde_bounds.h"

struct DdeConversation;

namespace dde {

class HeldCalls {
public:
    // As an sd-bus method handler: the answer sent, or an error to answer with.
    using Handler = int (*)(DdeConversation* conversation, sd_bus_message* call,
                            sd_bus_error* error);
    struct Held {
        MessagePtr call;
        Handler handler;
        std::size_t bytes;
    };

    bool isEmpty() const { return m_calls.empty(); }
    bool isFull() const { return m_calls.size() >= kMaxHeldCalls; }
    // What the held calls count against their client's budget (dde_bounds.h).
    std::size_t bytes() const { return m_bytes; }
    static std::size_t bytesOf(sd_bus_message* call);
    // Last in line; first, for the call that its callback has just blocked.
    void hold(sd_bus_message* call, Handler handler, bool first = false);
    std::optional<Held> takeFirst();
    // Every held call answered with an error, and forgotten: its conversation ended here.
    void refuseAll(const char* errorName, const char* why);

private:
    std::deque<Held> m_calls;
    std::size_t m_bytes = 0;
};

}  // namespace dde
