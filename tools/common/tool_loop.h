#pragma once
// The tools' event loop: the thread's sd-event loop, which watches the DDE library's descriptor,
// the input, signals, timers and gpsd's socket. No toolkit: a tool that scripts start again and
// again loads the C and C++ runtimes and libsystemd alone.

#include <chrono>
#include <cstdint>
#include <functional>

struct sd_event;
struct sd_event_source;

// The loop of this thread, made when first asked for; standard output is flushed each time it
// is about to wait, so that the lines of one turn cost one write.
sd_event* ToolEvent();
// Runs the loop until EndToolLoop; its code.
int RunToolLoop();
// Ends the loop with the code once the current event is handled; before RunToolLoop, the loop
// then ends as it starts.
void EndToolLoop(int code);
// Handles what is ready, or waits at most timeout for something to handle (for tests).
void ServeToolLoopOnce(std::chrono::milliseconds timeout);

// Calls back whenever fd is readable, while enabled. A descriptor that epoll does not take (a
// regular file, a directory, /dev/null) is always ready, as poll() has it, and is called back on
// every turn of the loop while enabled.
class IoWatch {
public:
    IoWatch(int fd, std::function<void()> ready);
    ~IoWatch();
    IoWatch(const IoWatch&) = delete;
    IoWatch& operator=(const IoWatch&) = delete;

    void setEnabled(bool enabled);
    // Also for writing (POLLOUT beside POLLIN) when writable is true; only for a descriptor that
    // epoll takes.
    void setWritable(bool writable);

private:
    static int onIo(sd_event_source* source, int fd, std::uint32_t events, void* userdata);
    static int onDefer(sd_event_source* source, void* userdata);

    std::function<void()> m_ready;
    sd_event_source* m_source = nullptr;
};

// One call after an interval on the monotonic clock, exact to the microsecond.
class LoopTimer {
public:
    explicit LoopTimer(std::function<void()> timeout);
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // Replaces a pending one.
    void start(std::chrono::microseconds interval);
    void stop();
    bool isActive() const;

private:
    static int onTime(sd_event_source* source, std::uint64_t usec, void* userdata);

    std::function<void()> m_timeout;
    sd_event_source* m_source = nullptr;
};

// A call made on a later turn of the loop, once the library's callback that asked for it has
// returned; asked for again before then, it is still made once, so that the answers that came
// together are followed by one call.
class DeferredCall {
public:
    explicit DeferredCall(std::function<void()> call);
    ~DeferredCall();
    DeferredCall(const DeferredCall&) = delete;
    DeferredCall& operator=(const DeferredCall&) = delete;

    void request();

private:
    static int onDefer(sd_event_source* source, void* userdata);

    std::function<void()> m_call;
    sd_event_source* m_source = nullptr;
};
