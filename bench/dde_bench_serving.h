#pragma once
// What the servers of the DDE benchmarks share: the plain sd-bus baseline on a connection and
// thread of its own, and the client's wait for a server's "ready".

#include <systemd/sd-bus.h>

#include <QProcess>

namespace bench {

// Serves the connection until it fails; run on a thread of its own.
inline void ServePlainBus(sd_bus* bus)
{
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0)
            return;
    }
}

// A connection of its own that serves vtable at path under the well-known name; null on failure.
inline sd_bus* OpenPlainBus(const char* path, const char* interface, const sd_bus_vtable* vtable,
                            const char* name)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    if (sd_bus_add_object_vtable(bus, nullptr, path, interface, vtable, nullptr) < 0
        || sd_bus_request_name(bus, name, 0) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

inline bool WaitForReady(QProcess& server)
{
    while (server.waitForReadyRead(10000)) {
        if (server.canReadLine())
            return server.readLine().trimmed() == "ready";
    }
    return false;
}

}  // namespace bench
