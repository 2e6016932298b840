#pragma once
// Owning handles for sd-bus objects.

#include <memory>

#include <systemd/sd-bus.h>

namespace dde {

struct BusCloser {
    // Flushed only once the bus has answered our hello: sd-bus's flush waits for that first, up to
    // its authentication's 90 s, for a bus that may never answer.
    void operator()(sd_bus* bus) const
    {
        if (sd_bus_is_ready(bus) > 0)
            sd_bus_flush_close_unref(bus);
        else
            sd_bus_close_unref(bus);
    }
};
struct SlotReleaser {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageReleaser {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using BusPtr = std::unique_ptr<sd_bus, BusCloser>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotReleaser>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageReleaser>;

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&m_error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    sd_bus_error* get() { return &m_error; }

private:
    sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

}  // namespace dde
