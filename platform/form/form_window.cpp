#include "platform/form/form_window.h"

#include "platform/form/frame_extents.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtMath>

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
    // By the whole frame, as the window manager will draw it, an odd pixel left over going to
    // the right and the bottom. The client area's place is set, not the frame's, which Qt
    // knows only once the window is mapped; in fractions, so that a scaled window is off by
    // less than one of its pixels.
    const QMargins margins = FrameExtents(window);
    const qreal ratio = window->devicePixelRatioF();
    const QRect screenArea = screen->geometry();
    const qreal frameWidth = window->width() + (margins.left() + margins.right()) / ratio;
    const qreal frameHeight = window->height() + (margins.top() + margins.bottom()) / ratio;
    const QPoint client(
        qFloor(screenArea.x() + (screenArea.width() - frameWidth) / 2 + margins.left() / ratio),
        qFloor(screenArea.y() + (screenArea.height() - frameHeight) / 2 + margins.top() / ratio));
    window->setGeometry(QRect(client, window->size()));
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
