#include "platform/process/exit_on_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
int g_sWriteEnd = -1;

void Handler(int signal)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that ends the loop.
    [[maybe_unused]] const ssize_t written = write(g_sWriteEnd, &number, 1);
    errno = savedErrno;
}

}  // namespace

ExitOnSignals::ExitOnSignals(std::function<void(int signal)> endLoop)
    : m_endLoop(std::move(endLoop))
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    g_sWriteEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { signalled(); });
    struct sigaction action = {};
    action.sa_handler = Handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

ExitOnSignals::~ExitOnSignals()
{
    if (m_readEnd < 0)
        return;
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    m_notifier.reset();
    close(m_readEnd);
    close(g_sWriteEnd);
    g_sWriteEnd = -1;
}

void ExitOnSignals::signalled()
{
    unsigned char number = 0;
    if (read(m_readEnd, &number, 1) == 1)
        m_endLoop(number);
}
