#pragma once
// The behaviours of the original platform's form that a Qt widget lacks.

#include <QObject>
#include <QString>

class QWidget;

// Asks for "MS Sans Serif" and maps it onto Liberation Sans, a close metric substitute whose
// captions fit their buttons, for the form and as the application font. Call before the first
// form is built.
void UseFormFont();

// Scaling: the layout is stored for 96 dpi. Qt scales whole windows, geometry and fonts alike,
// by the screen's dpi over 96 (Xft.dpi or QT_FONT_DPI), which is the ratio of the text heights
// that the form's own rule asks for; so that ratio is not rounded, and nothing else rescales.
// Call before the application object is created.
void UseDpiScaling();

// The taskbar name of a program file: its name without the folder, cut at the first ".",
// every character after the first in lower case ("/usr/bin/client_Velmo" gives "client_velmo").
QString TaskbarName(const QString& programPath);

// Names the application and the window after the running program: the class part of WM_CLASS
// and the window's icon name. No application display name is set, so the title stays exact.
void UseTaskbarName(QWidget* window);

// A fixed-size window with a single border whose title bar has a system menu (close) and a
// minimise button, but no maximise button; its background is the button face.
void MakeFixedSingleBorder(QWidget* window);

// Centres the window on its screen when it is first shown, then emits firstShown() once.
// firstShown() stands for the first activation: a window manager may activate a window late
// or never, and later activations (after a modal box, a restore) must not repeat it.
class FirstShowNotice : public QObject {
    Q_OBJECT
public:
    explicit FirstShowNotice(QWidget* window);

signals:
    void firstShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};

// Centres the window on the screen it belongs to.
void CentreOnScreen(QWidget* window);
