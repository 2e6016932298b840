/*
 * Fills the shoreline levels in order, each over the one before, then strokes the coast on top and
 * restores the painter's state.
 */
#include "velmo/shore_drawing.h"

#include "velmo/shorelines.h"

#include <QPainter>

void DrawShorelines(QPainter& painter, const Shorelines& shorelines, const QTransform& degreesToPixels,
                    bool outlined)
{
    painter.save();
    painter.setTransform(degreesToPixels, true);
    // A cosmetic pen keeps its width in pixels whatever the zoom.
    QPen coast(kCoastColour, 0.8);
    coast.setCosmetic(true);
    painter.setPen(Qt::NoPen);
    // Odd levels are land and even ones water, so painting them out of order would cover lakes.
    for (int level = 1; level <= Shorelines::kLevels; ++level) {
        painter.setBrush(level % 2 == 1 ? kLandColour : kWaterColour);
        painter.drawPath(shorelines.level(level));
    }
    if (outlined) {
        painter.setPen(coast);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shorelines.coast());
    }
    painter.restore();
}
