// client_Velmo: the demonstration client's entry. It reads no command-line argument.

#include "platform/conv/dde_client_conv.h"
#include "platform/form/form_window.h"
#include "platform/x11/display_connection.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Qt aborts when its X11 platform finds no display, and waits for ever on one that
// does not answer; ask the display first. Nothing when it answers.
const char* DisplayProblem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return nullptr;
    switch (ConnectToDisplay().failure) {
    case DisplayConnection::Failure::None: return nullptr;
    case DisplayConnection::Failure::Unreachable: return "cannot open the display";
    case DisplayConnection::Failure::Silent: return "the display does not answer";
    }
    return nullptr;
}

}  // namespace

namespace {

// SIGTERM and SIGINT end the client as closing its window does: the loop ends and the normal
// teardown runs, so that the conversation ends before the process does. The handler only
// writes the signal's number into a pipe that the loop watches.
class OrderlyEndOnSignals {
public:
    OrderlyEndOnSignals()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_readEnd = ends[0];
        s_writeEnd = ends[1];
        m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { signalled(); });
        struct sigaction action = {};
        action.sa_handler = Handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : kSignals)
            sigaction(signal, &action, nullptr);
    }
    ~OrderlyEndOnSignals()
    {
        if (m_readEnd < 0)
            return;
        for (const int signal : kSignals)
            std::signal(signal, SIG_DFL);
        m_notifier.reset();
        close(m_readEnd);
        close(s_writeEnd);
    }
    OrderlyEndOnSignals(const OrderlyEndOnSignals&) = delete;
    OrderlyEndOnSignals& operator=(const OrderlyEndOnSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT};

    static void Handler(int signal)
    {
        const int savedErrno = errno;
        const auto number = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal that ends the loop.
        [[maybe_unused]] const ssize_t written = write(s_writeEnd, &number, 1);
        errno = savedErrno;
    }

    void signalled()
    {
        unsigned char number = 0;
        if (read(m_readEnd, &number, 1) == 1)
            QCoreApplication::exit(128 + number);  // the shell's status for an ending signal
    }

    static inline int s_writeEnd = -1;
    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

int main(int, char* argv[])
{
    if (const char* problem = DisplayProblem()) {
        std::fprintf(stderr, "client_Velmo: %s; set DISPLAY to a running X server\n", problem);
        return EXIT_FAILURE;
    }
    // The program's name alone, so that Qt's own options cannot change the program.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    UseDpiScaling();
    QApplication application(qtArgc, qtArgv);
    const OrderlyEndOnSignals orderlyEnd;

    // The DDE instance comes before the window and goes after it.
    DdeClientInstance dde;
    auto form = std::make_unique<TForm1>(dde);
    Form1 = form.get();
    UseTaskbarName(form.get());
    form->show();
    const int status = application.exec();
    form.reset();
    Form1 = nullptr;
    return status;
}
