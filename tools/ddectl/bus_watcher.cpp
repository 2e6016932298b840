#include "tools/ddectl/bus_watcher.h"

#include <poll.h>

#include <chrono>
#include <cstdint>

#include <systemd/sd-bus.h>

#include "dde/bus/monotonic_clock.h"

namespace dde {

BusWatcher::BusWatcher(sd_bus* bus, std::function<void()> process)
    : m_bus(bus), m_process(std::move(process)), m_io(sd_bus_get_fd(bus), [this] { m_process(); }),
      m_timer([this] { m_process(); })
{
    rearm();
}

void BusWatcher::rearm()
{
    if (m_stopped)
        return;
    const int events = sd_bus_get_events(m_bus);
    m_io.setWritable(events > 0 && (events & POLLOUT));

    std::uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(m_bus, &deadline) < 0 || deadline == UINT64_MAX) {
        m_timer.stop();
        return;
    }
    const std::uint64_t now = MonotonicNowUs();
    m_timer.start(std::chrono::microseconds(deadline > now ? deadline - now : 0));
}

void BusWatcher::stop()
{
    m_stopped = true;
    m_io.setEnabled(false);
    m_timer.stop();
}

}  // namespace dde
