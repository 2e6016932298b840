#pragma once
// The shorelines painted as a chart paints them: land filled, water plain.

#include <QColor>
#include <QTransform>

class QPainter;
class Shorelines;

inline const QColor kWaterColour(0xe3, 0xee, 0xf8);
inline const QColor kLandColour(0xf1, 0xe9, 0xd2);
inline const QColor kCoastColour(0x9a, 0x8c, 0x6a);

// degreesToPixels takes x = longitude, y = latitude onto the device. Water is left
// as the painter finds it, except where it lies inside land (lakes).
void DrawShorelines(QPainter& painter, const Shorelines& shorelines, const QTransform& degreesToPixels,
                    bool outlined = true);
