/*
 * Wraps sd-event's default loop and its sources in small owning classes. ToolEvent() makes the
 * loop on first use, and the classes below add their sources to it with this as userdata, from
 * which a static callback finds the object and runs its stored function. Each object releases its
 * source in its destructor, so no callback reaches an object that is gone.
 */
#include "tools/common/tool_loop.h"

#include <systemd/sd-event.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/epoll.h>

namespace {

struct EventReleaser {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};

int FlushOutput(sd_event_source*, void*)
{
    std::fflush(stdout);
    return 0;
}

// At the lowest priority, a post source runs after the other sources of a turn, when the loop is
// about to wait.
std::unique_ptr<sd_event, EventReleaser> MakeEvent()
{
    sd_event* raw = nullptr;
    if (sd_event_default(&raw) < 0)
        std::abort();
    sd_event_source* flush = nullptr;
    // Failure is tolerated: output is then still flushed when RunToolLoop returns.
    if (sd_event_add_post(raw, &flush, FlushOutput, nullptr) >= 0) {
        sd_event_source_set_priority(flush, SD_EVENT_PRIORITY_IDLE);
        // Floating makes the loop hold the source; without it, dropping our reference next would
        // free the source.
        sd_event_source_set_floating(flush, 1);
        sd_event_source_unref(flush);
    }
    return std::unique_ptr<sd_event, EventReleaser>(raw);
}

void Release(sd_event_source*& source)
{
    // Disabling comes first, so the callback stays silent even if something else still holds a
    // reference. The call accepts null and returns null, so a source that was never made needs no
    // check.
    source = sd_event_source_disable_unref(source);
}

}  // namespace

sd_event* ToolEvent()
{
    static const std::unique_ptr<sd_event, EventReleaser> event = MakeEvent();
    return event.get();
}

int RunToolLoop()
{
    const int code = sd_event_loop(ToolEvent());
    // Exiting ends the loop without another wait, so lines from the last turn may still be in the
    // buffer.
    std::fflush(stdout);
    return code;
}

void EndToolLoop(int code)
{
    sd_event_exit(ToolEvent(), code);
}

void ServeToolLoopOnce(std::chrono::milliseconds timeout)
{
    // sd-event counts in microseconds: 5 ms becomes 5000.
    sd_event_run(ToolEvent(), std::uint64_t(timeout.count()) * 1000);
}

IoWatch::IoWatch(int fd, std::function<void()> ready) : m_ready(std::move(ready))
{
    // epoll answers EPERM for a descriptor it cannot watch, and a defer source then stands in for
    // it.
    if (sd_event_add_io(ToolEvent(), &m_source, fd, EPOLLIN, onIo, this) == -EPERM)
        sd_event_add_defer(ToolEvent(), &m_source, onDefer, this);
    // A defer source starts as one-shot and would call back a single time; ON repeats it every
    // turn.
    if (m_source != nullptr)
        sd_event_source_set_enabled(m_source, SD_EVENT_ON);
}

IoWatch::~IoWatch()
{
    Release(m_source);
}

void IoWatch::setEnabled(bool enabled)
{
    sd_event_source_set_enabled(m_source, enabled ? SD_EVENT_ON : SD_EVENT_OFF);
}

void IoWatch::setWritable(bool writable)
{
    // The callback is not told which event came, so a ready function used with this has to find
    // out for itself.
    sd_event_source_set_io_events(m_source, writable ? EPOLLIN | EPOLLOUT : EPOLLIN);
}

int IoWatch::onIo(sd_event_source*, int, std::uint32_t, void* userdata)
{
    static_cast<IoWatch*>(userdata)->m_ready();
    // A negative result would make sd-event disable the source.
    return 0;
}

int IoWatch::onDefer(sd_event_source*, void* userdata)
{
    static_cast<IoWatch*>(userdata)->m_ready();
    return 0;
}

LoopTimer::LoopTimer(std::function<void()> timeout) : m_timeout(std::move(timeout)) { }

LoopTimer::~LoopTimer()
{
    Release(m_source);
}

void LoopTimer::start(std::chrono::microseconds interval)
{
    // A negative interval counts as 0, due at once, instead of wrapping to a huge unsigned wait.
    const std::uint64_t usec = std::uint64_t(std::max<long long>(interval.count(), 0));
    if (m_source == nullptr) {
        // A new time source is already one-shot. The accuracy is 1 because 0 would select
        // sd-event's coarse default of 250 ms.
        sd_event_add_time_relative(ToolEvent(), &m_source, CLOCK_MONOTONIC, usec, 1, onTime, this);
        return;
    }
    sd_event_source_set_time_relative(m_source, usec);
    // Having fired, a one-shot source is off, so setting a new time alone would not arm it again.
    sd_event_source_set_enabled(m_source, SD_EVENT_ONESHOT);
}

void LoopTimer::stop()
{
    if (m_source != nullptr)
        sd_event_source_set_enabled(m_source, SD_EVENT_OFF);
}

bool LoopTimer::isActive() const
{
    int enabled = SD_EVENT_OFF;
    return m_source != nullptr && sd_event_source_get_enabled(m_source, &enabled) >= 0
           && enabled != SD_EVENT_OFF;
}

int LoopTimer::onTime(sd_event_source*, std::uint64_t, void* userdata)
{
    static_cast<LoopTimer*>(userdata)->m_timeout();
    return 0;
}

DeferredCall::DeferredCall(std::function<void()> call) : m_call(std::move(call))
{
    // A defer source is armed when made; switched off here, it waits for request().
    if (sd_event_add_defer(ToolEvent(), &m_source, onDefer, this) >= 0)
        sd_event_source_set_enabled(m_source, SD_EVENT_OFF);
}

DeferredCall::~DeferredCall()
{
    Release(m_source);
}

void DeferredCall::request()
{
    // Arming is a state and not a count, so repeated requests before the turn leave one call.
    sd_event_source_set_enabled(m_source, SD_EVENT_ONESHOT);
}

int DeferredCall::onDefer(sd_event_source*, void* userdata)
{
    static_cast<DeferredCall*>(userdata)->m_call();
    return 0;
}
