// A Qt program named and titled as its one argument, as Velmo is "Velmo": Qt gives its
// hidden group leader window the same title. It shows its window, searches for its own
// title, prints "<window id> <what FindWindowA found>" and lives until its input closes.

#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

#include "platform/x11/find_window.h"

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const QByteArray title = argv[1];
    QCoreApplication::setApplicationName(QString::fromLatin1(title));
    QGuiApplication application(argc, argv);
    QWindow window;
    window.setTitle(QString::fromLatin1(title));
    window.show();
    // Once the X server has done all of it: the window and the leader carry their titles.
    QGuiApplication::sync();
    std::printf("%lu %lu\n", static_cast<unsigned long>(window.winId()),
                static_cast<unsigned long>(FindWindowA(nullptr, title.constData())));
    std::fflush(stdout);
    std::getchar();
    return 0;
}
