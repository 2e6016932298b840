// client_Velmo: the demonstration client's entry. It reads no command-line argument.

#include "platform/conv/dde_client_conv.h"
#include "platform/form/form_window.h"
#include "platform/x11/xcb_handles.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Qt aborts when its X11 platform finds no display; ask the display first.
bool DisplayReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    const XcbConnection connection(xcb_connect(nullptr, nullptr));
    return xcb_connection_has_error(connection.get()) == 0;
}

}  // namespace

int main(int, char* argv[])
{
    if (!DisplayReachable()) {
        std::fputs("client_Velmo: cannot open the display; set DISPLAY to a running X server\n",
                   stderr);
        return EXIT_FAILURE;
    }
    // The program's name alone, so that Qt's own options cannot change the program.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    UseDpiScaling();
    QApplication application(qtArgc, qtArgv);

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
