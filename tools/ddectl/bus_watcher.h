#pragma once
// Drives one sd-bus connection from the tools' loop: the monitor's, which reads the bus itself
// rather than through the DDE library, and takes each message as sd_bus_process hands it over.

#include "tools/common/tool_loop.h"

#include <functional>
#include <memory>

struct sd_bus;

namespace dde {

class BusWatcher {
public:
    // process is called whenever the connection may have work; it must end with rearm() or stop().
    BusWatcher(sd_bus* bus, std::function<void()> process);
    BusWatcher(const BusWatcher&) = delete;
    BusWatcher& operator=(const BusWatcher&) = delete;

    // Watches for what the connection waits for now; call after every send or call.
    void rearm();
    // For a connection that is gone: its descriptor stays readable, so watching it would spin.
    void stop();

private:
    sd_bus* m_bus;
    std::function<void()> m_process;
    IoWatch m_io;
    LoopTimer m_timer;
    bool m_stopped = false;
};

}  // namespace dde
