#pragma once
// The platform's standard modal error box.

#include <QString>

class QWidget;

// Shows `text` in a modal box titled "Erreur" with the error icon and one "OK" button that
// both Enter and Esc press, centred on the screen; returns when the user has dismissed it.
void ShowErrorBox(QWidget* parent, const QString& text);
