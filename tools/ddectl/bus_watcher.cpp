#include "tools/ddectl/bus_watcher.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <systemd/sd-bus.h>

#include "platform/dde/monotonic_clock.h"

namespace dde {

namespace {

// sd-bus's own timeouts are far shorter; a longer wait is simply renewed.
constexpr std::uint64_t kLongestWaitMs = 3600 * 1000;

}  // namespace

BusWatcher::BusWatcher(sd_bus* bus, std::function<void()> process)
    : m_bus(bus), m_process(std::move(process))
{
    const int fd = sd_bus_get_fd(bus);
    m_readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writable->setEnabled(false);
    m_timer.setSingleShot(true);
    QObject::connect(m_readable.get(), &QSocketNotifier::activated, [this] { m_process(); });
    QObject::connect(m_writable.get(), &QSocketNotifier::activated, [this] { m_process(); });
    QObject::connect(&m_timer, &QTimer::timeout, [this] { m_process(); });
    rearm();
}

void BusWatcher::rearm()
{
    if (m_stopped)
        return;
    const int events = sd_bus_get_events(m_bus);
    m_writable->setEnabled(events > 0 && (events & POLLOUT));

    std::uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(m_bus, &deadline) < 0 || deadline == UINT64_MAX) {
        m_timer.stop();
        return;
    }
    const std::uint64_t now = MonotonicNowUs();
    const std::uint64_t waitUs = deadline > now ? deadline - now : 0;
    // Round up, so that the timer never fires just before sd-bus has something to do.
    const std::uint64_t waitMs = std::min<std::uint64_t>((waitUs + 999) / 1000, kLongestWaitMs);
    m_timer.start(std::chrono::milliseconds(waitMs));
}

void BusWatcher::stop()
{
    m_stopped = true;
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    m_timer.stop();
}

}  // namespace dde
