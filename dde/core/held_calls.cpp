/*
 * Keeps a queue of calls waiting for delivery, together with a running total of their sizes. Each
 * size is computed once in hold and stored with its call, so takeFirst subtracts exactly what was
 * added.
 */
#include "dde/core/held_calls.h"

#include <cstring>

namespace dde {

std::size_t HeldCalls::bytesOf(sd_bus_message* call)
{
    // The byte arrays are what a partner can make large; each is read in place, not copied.
    std::size_t bytes = kHeldCallBytes;
    // Counting starts at the first argument; the second rewind lets the handler read from there
    // too. A call with one 1000-byte array counts kHeldCallBytes + 1000.
    sd_bus_message_rewind(call, 1);
    char type = 0;
    const char* contents = nullptr;
    while (sd_bus_message_peek_type(call, &type, &contents) > 0) {
        const void* array = nullptr;
        std::size_t size = 0;
        if (type == SD_BUS_TYPE_ARRAY && std::strcmp(contents, "y") == 0
            && sd_bus_message_read_array(call, 'y', &array, &size) >= 0)
            bytes += size;
        else if (sd_bus_message_skip(call, nullptr) < 0)
            break;
    }
    sd_bus_message_rewind(call, 1);
    return bytes;
}

void HeldCalls::hold(sd_bus_message* call, Handler handler, bool first)
{
    Held held{MessagePtr(sd_bus_message_ref(call)), handler, bytesOf(call)};
    m_bytes += held.bytes;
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
    m_bytes -= first.bytes;
    return first;
}

void HeldCalls::refuseAll(const char* errorName, const char* why)
{
    // Passing why through "%s" keeps a percent sign in it plain text.
    for (const Held& held : m_calls)
        sd_bus_reply_method_errorf(held.call.get(), errorName, "%s", why);
    m_calls.clear();
    m_bytes = 0;
}

}  // namespace dde
