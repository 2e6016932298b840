#pragma once
// Ends the event loop on SIGINT or SIGTERM, so that a program that runs until interrupted
// leaves through its destructors (its conversations ended, its output flushed) and exits 0.

#include <memory>

class QSocketNotifier;

class QuitOnSignal {
public:
    QuitOnSignal();
    ~QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
