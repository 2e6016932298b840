#include "dde/bus/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include <systemd/sd-bus.h>

#include "dde/bus/guarded_handler.h"

namespace dde {

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Not sd_bus_attach_event: it closes the connection whenever a handler fails, where a failed
// handler here only fails its own message.
std::unique_ptr<EventLoop> EventLoop::make(sd_bus* bus)
{
    sd_event* raw = nullptr;
    if (sd_event_new(&raw) < 0)
        return nullptr;
    std::unique_ptr<EventLoop> loop(new EventLoop(EventPtr(raw), bus));
    sd_event* event = loop->m_event.get();
    sd_event_source* io = nullptr;
    sd_event_source* timer = nullptr;
    sd_event_source* posted = nullptr;
    const bool made =
        loop->m_epoll.get() >= 0 && loop->m_wake.get() >= 0
        && sd_event_add_io(event, &io, sd_bus_get_fd(bus), EPOLLIN, kGuarded<onBus, 0>, loop.get())
               >= 0
        // Accuracy 1 µs: sd-event's default lets a timer fire up to 250 ms late.
        && sd_event_add_time(event, &timer, CLOCK_MONOTONIC, UINT64_MAX, 1, kGuarded<onBusTimer, 0>,
                             loop.get())
               >= 0
        && sd_event_add_defer(event, &posted, onPosted, loop.get()) >= 0;
    loop->m_busIo.reset(io);
    loop->m_busTimer.reset(timer);
    loop->m_posted.reset(posted);
    if (!made || sd_event_source_set_prepare(io, kGuarded<prepareBus, 0>) < 0
        || sd_event_source_set_enabled(timer, SD_EVENT_OFF) < 0
        || sd_event_source_set_enabled(posted, SD_EVENT_OFF) < 0)
        return nullptr;
    epoll_event readable{};
    readable.events = EPOLLIN;
    if (epoll_ctl(loop->m_epoll.get(), EPOLL_CTL_ADD, sd_event_get_fd(event), &readable) < 0
        || epoll_ctl(loop->m_epoll.get(), EPOLL_CTL_ADD, loop->m_wake.get(), &readable) < 0)
        return nullptr;
    loop->arm();
    return loop;
}

EventLoop::EventLoop(EventPtr event, sd_bus* bus)
    : m_event(std::move(event)), m_bus(bus), m_epoll(epoll_create1(EPOLL_CLOEXEC)),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

void EventLoop::post(std::function<void()> work)
{
    m_work.push_back(std::move(work));
    sd_event_source_set_enabled(m_posted.get(), SD_EVENT_ONESHOT);
    wake();
}

// sd-event sets its timers, and sd-bus says what it waits for, only inside sd_event_prepare: a
// poll on sd-event's descriptor alone would sleep through a timeout just set, output queued, or
// sources that are pending already. The eventfd beside it in our descriptor covers what is ready.
void EventLoop::arm()
{
    if (settle())
        wake();
    else
        drain();
}

void EventLoop::dispatch(int most)
{
    drain();
    for (int ran = 0; ran < most && settle(); ++ran)
        sd_event_dispatch(m_event.get());
}

void EventLoop::busWork()
{
    if (m_busWork)
        m_busWork();
}

void EventLoop::stopBus()
{
    sd_event_source_set_enabled(m_busIo.get(), SD_EVENT_OFF);
    sd_event_source_set_enabled(m_busTimer.get(), SD_EVENT_OFF);
}

// Takes sd-event to PENDING (true: a dispatch has work now) or ARMED (false: its descriptor wakes
// when work comes), without blocking.
bool EventLoop::settle()
{
    sd_event* event = m_event.get();
    const int state = sd_event_get_state(event);
    if (state == SD_EVENT_PENDING)
        return true;
    if (state == SD_EVENT_ARMED && sd_event_wait(event, 0) > 0)
        return true;
    const int prepared = sd_event_prepare(event);
    if (prepared != 0)
        return prepared > 0;
    // A timer due at once (sd-bus holds messages it has read) is seen by a wait alone.
    if (sd_event_wait(event, 0) > 0)
        return true;
    return sd_event_prepare(event) > 0;
}

void EventLoop::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake.get(), &one, sizeof one);
}

void EventLoop::drain()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wake.get(), &count, sizeof count);
}

int EventLoop::onBus(sd_event_source*, int, uint32_t, void* userdata)
{
    static_cast<EventLoop*>(userdata)->busWork();
    return 0;
}

int EventLoop::onBusTimer(sd_event_source*, uint64_t, void* userdata)
{
    static_cast<EventLoop*>(userdata)->busWork();
    return 0;
}

int EventLoop::prepareBus(sd_event_source* io, void* userdata)
{
    auto* loop = static_cast<EventLoop*>(userdata);
    const int events = sd_bus_get_events(loop->m_bus);
    sd_event_source_set_io_events(io, events > 0 ? uint32_t(events) : EPOLLIN);
    std::uint64_t deadline = UINT64_MAX;
    const bool waits = sd_bus_get_timeout(loop->m_bus, &deadline) >= 0 && deadline != UINT64_MAX;
    if (waits)
        sd_event_source_set_time(loop->m_busTimer.get(), deadline);
    sd_event_source_set_enabled(loop->m_busTimer.get(), waits ? SD_EVENT_ONESHOT : SD_EVENT_OFF);
    // An error here would have sd-event disable the source for good.
    return 0;
}

namespace {

int RunPosted(const std::function<void()>* work)
{
    (*work)();
    return 0;
}

}  // namespace

// What was posted before this dispatch; what its work posts waits for the next one. Each in its
// own guard: one that throws is dropped, and the others still run.
int EventLoop::onPosted(sd_event_source*, void* userdata)
{
    auto* loop = static_cast<EventLoop*>(userdata);
    std::deque<std::function<void()>> work;
    work.swap(loop->m_work);
    for (const std::function<void()>& each : work)
        kGuarded<RunPosted, 0>(&each);
    return 0;
}

}  // namespace dde
