#pragma once
// The map saved as a picture: PNG as it shows on the screen, SVG for print.

#include <QString>

class QWidget;

// The format follows the name's suffix, .png or .svg; false with the reason.
bool SaveMapPicture(QWidget& map, const QString& path, QString& problem);
