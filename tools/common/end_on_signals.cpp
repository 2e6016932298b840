/*
 * Turns SIGTERM and SIGINT into calls on the tools' loop while an object lives: the constructor
 * blocks them and adds a source for each, and the destructor undoes both in reverse order.
 */
#include "tools/common/end_on_signals.h"

#include "tools/common/tool_loop.h"

#include <systemd/sd-event.h>

#include <sys/signalfd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

}  // namespace

EndOnSignals::EndOnSignals(std::function<void(int signal)> signalled)
    : m_signalled(std::move(signalled))
{
    // sd-event reads a signal only while it is blocked.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kSignals)
        sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &m_formerMask);
    for (std::size_t index = 0; index < std::size(kSignals); ++index)
        sd_event_add_signal(ToolEvent(), &m_sources[index], kSignals[index], onSignal, this);
}

EndOnSignals::~EndOnSignals()
{
    for (sd_event_source*& source : m_sources)
        source = sd_event_source_disable_unref(source);
    // Restored only after the sources are gone, because they need the signals blocked for as long
    // as they exist.
    sigprocmask(SIG_SETMASK, &m_formerMask, nullptr);
}

int EndOnSignals::onSignal(sd_event_source*, const struct signalfd_siginfo* info, void* userdata)
{
    static_cast<EndOnSignals*>(userdata)->m_signalled(int(info->ssi_signo));
    return 0;
}
