/*
 * Keeps blocked calls in a queue, each with its own message reference, until they are taken for
 * another delivery or refused together.
 */
#include "platform/dde/held_calls.h"

namespace dde {

void HeldCalls::hold(sd_bus_message* call, Handler handler, bool first)
{
    Held held{MessagePtr(sd_bus_message_ref(call)), handler};
    if (first)
        m_calls.push_front(std::move(held));
    else
        m_calls.push_back(std::move(held));
}

std::optional<HeldCalls::Held> HeldCalls::takeFirst()
{
    if (m_calls.empty())
        return std::nullopt;
    Held first = std::move(m_calls.front());
    m_calls.pop_front();
    return first;
}

void HeldCalls::refuseAll(const char* errorName, const char* why)
{
    // The replies go out before clear drops the message references they are built from.
    for (const Held& held : m_calls)
        sd_bus_reply_method_errorf(held.call.get(), errorName, "%s", why);
    m_calls.clear();
}

}  // namespace dde
