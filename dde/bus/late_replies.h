#pragma once
// Replies are matched by their serial alone, and on the session bus any peer may send
// a reply to any serial. A reply counts only when it comes from the peer called, from
// the bus itself, or from sd-bus (a timeout). A forged reply uses up sd-bus's callback
// of the call; the real answer then comes by the filter kept here.

#include <cstdint>
#include <functional>
#include <map>

#include "dde/bus/sd_bus_handles.h"

namespace dde {

bool IsFromCalledPeer(sd_bus_message* reply, const char* peer);
// A signal of the bus itself. A match's sender= keeps out others' broadcasts only: a signal
// addressed to this connection alone reaches its handlers from anyone.
bool IsFromBus(sd_bus_message* signal);

class LateReplies {
public:
    // True when it took the reply; a false keeps it waiting for the next one.
    using Handler = std::function<bool(sd_bus_message* reply)>;
    // Hands the replies to serial cookie, that no callback of sd-bus took, to handler.
    bool await(sd_bus* bus, std::uint64_t cookie, Handler handler);
    void forget(std::uint64_t cookie) { m_waiting.erase(cookie); }

private:
    static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*);

    SlotPtr m_filter;
    std::map<std::uint64_t, Handler> m_waiting;
};

}  // namespace dde
