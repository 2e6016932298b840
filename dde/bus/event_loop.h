#pragma once
// An instance's own event loop: sd-event runs its bus connection and its deferred work, and one
// descriptor tells the program's loop when a dispatch has something to do (DdeGetEventFd).

#include <deque>
#include <functional>
#include <memory>

#include <systemd/sd-event.h>

struct sd_bus;

namespace dde {

struct EventReleaser {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct SourceReleaser {
    void operator()(sd_event_source* source) const { sd_event_source_disable_unref(source); }
};
using EventPtr = std::unique_ptr<sd_event, EventReleaser>;
using SourcePtr = std::unique_ptr<sd_event_source, SourceReleaser>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) { }
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

class EventLoop {
public:
    // Null when the system gives no descriptors.
    static std::unique_ptr<EventLoop> make(sd_bus* bus);
    // Called from inside dispatch() whenever the connection may have work.
    void onBusWork(std::function<void()> work) { m_busWork = std::move(work); }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Readable (POLLIN) whenever a dispatch has work, once arm() has run since the last change.
    int fd() const { return m_epoll.get(); }
    // Runs work at the next dispatch, in the order posted.
    void post(std::function<void()> work);
    // Readies the loop for the program's poll: timers set, the bus's wishes (output to write)
    // taken, and the descriptor readable if work is ready now. Never inside dispatch().
    void arm();
    // Runs at most most ready sources; never blocks.
    void dispatch(int most);
    // For a connection that is gone or closed: its descriptor stays readable, watching it would
    // spin.
    void stopBus();

private:
    EventLoop(EventPtr event, sd_bus* bus);
    bool settle();
    void busWork();
    void wake();
    void drain();
    static int onBus(sd_event_source* source, int fd, uint32_t events, void* userdata);
    static int onBusTimer(sd_event_source* source, uint64_t usec, void* userdata);
    static int prepareBus(sd_event_source* source, void* userdata);
    static int onPosted(sd_event_source* source, void* userdata);

    EventPtr m_event;
    sd_bus* m_bus;
    std::function<void()> m_busWork;
    FileDescriptor m_epoll;
    FileDescriptor m_wake;
    SourcePtr m_busIo;
    SourcePtr m_busTimer;
    SourcePtr m_posted;
    std::deque<std::function<void()>> m_work;
};

}  // namespace dde
