#include "velmo/map/shore_drawing.h"

#include "velmo/map/shorelines.h"

#include <QPainter>

#include <vector>

void DrawShorelines(QPainter& painter, const Shorelines& shorelines,
                    const QTransform& degreesToPixels, const QRectF& degreesShown, bool outlined)
{
    std::vector<const ShoreBin*> shown;
    for (const ShoreBin& bin : shorelines.bins())
        if (bin.degrees.intersects(degreesShown))
            shown.push_back(&bin);
    painter.save();
    painter.setTransform(degreesToPixels, true);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (int level = 1; level <= Shorelines::kLevels; ++level) {
        painter.setBrush(level % 2 == 1 ? kLandColour : kWaterColour);
        for (const ShoreBin* bin : shown)
            painter.drawPath(bin->levels[std::size_t(level - 1)]);
    }
    if (outlined) {
        // A cosmetic pen keeps its width in pixels whatever the zoom.
        QPen coast(kCoastColour, 0.8);
        coast.setCosmetic(true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(coast);
        painter.setBrush(Qt::NoBrush);
        for (const ShoreBin* bin : shown)
            painter.drawPath(bin->coast);
    }
    painter.restore();
}
