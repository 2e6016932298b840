#pragma once
// The shorelines painted as a chart paints them: land filled, water plain.

#include "velmo/map/map_projection.h"
#include "velmo/map/shorelines.h"

#include <QColor>
#include <QRectF>
#include <QTransform>

#include <optional>
#include <vector>

class QPainter;
class ShoreAtlas;

inline const QColor kWaterColour(0xe3, 0xee, 0xf8);
inline const QColor kLandColour(0xf1, 0xe9, 0xd2);
inline const QColor kCoastColour(0x9a, 0x8c, 0x6a);

// degreesToPixels takes x = longitude, y = latitude onto the device; only the bins
// that meet the degrees shown are drawn. Water is left as the painter finds it,
// except where it lies inside land (lakes). The areas are filled without
// antialiasing, so that bins meet without seams; the outline, antialiased, smooths
// the coast.
void DrawShorelines(QPainter& painter, const Shorelines& shorelines,
                    const QTransform& degreesToPixels, const QRectF& degreesShown,
                    bool outlined = true);
// The same for bins chosen beforehand.
void DrawShoreBins(QPainter& painter, const std::vector<const ShoreBin*>& shown,
                   const QTransform& degreesToPixels, bool outlined = true);

// The finest shorelines of the atlas worth drawing at the frame's scale, on a device of that
// pixel ratio; the resolution drawn, none when the atlas has none.
std::optional<ShoreResolution> DrawShoreAtlas(QPainter& painter, ShoreAtlas& atlas,
                                              const MapFrame& frame, qreal devicePixelRatio);
