#include "platform/form/form_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void UseFormFont()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // As the application's font too, so that Qt's default font is never loaded beside it.
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}

void UseDpiScaling()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QString TaskbarName(const QString& programPath)
{
    const QString fileName = QFileInfo(programPath).fileName();
    const QString stem = fileName.left(fileName.indexOf(QLatin1Char('.')));
    return stem.left(1) + stem.mid(1).toLower();
}

void UseTaskbarName(QWidget* window)
{
    const QString name = TaskbarName(QCoreApplication::applicationFilePath());
    QCoreApplication::setApplicationName(name);
    window->setWindowIconText(name);
}

void MakeFixedSingleBorder(QWidget* window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint);
    window->setFixedSize(window->size());
    window->setBackgroundRole(QPalette::Button);
    window->setAutoFillBackground(true);
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The frame is known here once the window has been mapped, or where the platform draws it.
    const QRect frame(QPoint(0, 0), window->frameGeometry().size());
    window->move(screen->geometry().center() - frame.center());
}

FirstShowNotice::FirstShowNotice(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool FirstShowNotice::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is mapped, so it appears where it belongs.
    if (watched == m_window && event->type() == QEvent::Show) {
        m_window->removeEventFilter(this);
        CentreOnScreen(m_window);
        emit firstShown();
    }
    return QObject::eventFilter(watched, event);
}
