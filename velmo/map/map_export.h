#pragma once
// The map saved as a picture: PNG as it shows on the screen, SVG for print.

#include <QString>

class MapView;

// The format follows the name's suffix, .png or .svg; false with the reason.
bool SaveMapPicture(MapView& map, const QString& path, QString& problem);
