// client_Velmo: the demonstration client's entry. It reads no command-line argument.

#include "platform/conv/dde_client_conv.h"
#include "platform/form/form_window.h"
#include "platform/process/exit_on_signals.h"
#include "platform/x11/display_connection.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void ReportDisplayProblem(const char* problem)
{
    std::fprintf(stderr, "client_Velmo: %s; set DISPLAY to a running X server\n", problem);
}

[[noreturn]] void EndForSilentDisplay()
{
    ReportDisplayProblem("the display does not answer");
    std::_Exit(EXIT_FAILURE);
}

// Qt aborts when its X11 platform finds no display, and waits for ever on one that
// does not answer; ask the display first. True when it answers.
bool DisplayAnswers()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    if (ConnectToDisplayAtStart(EndForSilentDisplay).failure == DisplayConnection::Failure::None)
        return true;
    ReportDisplayProblem("cannot open the display");
    return false;
}

}  // namespace

int main(int, char* argv[])
{
    if (!DisplayAnswers())
        return EXIT_FAILURE;
    // The program's name alone, so that Qt's own options cannot change the program.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    UseDpiScaling();
    QApplication application(qtArgc, qtArgv);
    // The shell's status for an ending signal.
    const ExitOnSignals exitOnSignals([](int signal) { QCoreApplication::exit(128 + signal); });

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
