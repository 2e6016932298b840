#pragma once
// SIGTERM and SIGINT end a program as its own way out does: the event loop is asked to
// end and the normal teardown runs, so that conversations end before the process does.
// The signal handler only writes the signal's number into a pipe that the loop watches.

#include <functional>
#include <memory>

class QSocketNotifier;

class ExitOnSignals {
public:
    // endLoop runs on the event loop's thread with the signal's number.
    explicit ExitOnSignals(std::function<void(int signal)> endLoop);
    ~ExitOnSignals();
    ExitOnSignals(const ExitOnSignals&) = delete;
    ExitOnSignals& operator=(const ExitOnSignals&) = delete;

private:
    void signalled();

    std::function<void(int)> m_endLoop;
    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
