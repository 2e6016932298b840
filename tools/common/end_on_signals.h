#pragma once
// SIGTERM and SIGINT end a tool as its own way out does: the loop is told, and the normal end
// runs (answers awaited, the conversation ended, the summary said). The two signals are blocked
// while the watch lives and read by the loop through signalfd; afterwards they act as before.

#include <functional>
#include <signal.h>

struct sd_event_source;

class EndOnSignals {
public:
    // signalled runs on the loop with the signal's number.
    explicit EndOnSignals(std::function<void(int signal)> signalled);
    ~EndOnSignals();
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

private:
    static int onSignal(sd_event_source* source, const struct signalfd_siginfo* info,
                        void* userdata);

    std::function<void(int)> m_signalled;
    sigset_t m_formerMask;
    sd_event_source* m_sources[2] = {};
};
