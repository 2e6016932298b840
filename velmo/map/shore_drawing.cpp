/*
 * Fills the land and water of shoreline bins and strokes their coasts. DrawShoreAtlas gets the
 * bins from the atlas, DrawShorelines from one set of shorelines; both end in DrawShoreBins, which
 * puts the painter's state back.
 */
#include "velmo/map/shore_drawing.h"

#include "velmo/map/shore_atlas.h"

#include <QPainter>

void DrawShorelines(QPainter& painter, const Shorelines& shorelines,
                    const QTransform& degreesToPixels, const QRectF& degreesShown, bool outlined)
{
    DrawShoreBins(painter, shorelines.binsMeeting(degreesShown), degreesToPixels, outlined);
}

void DrawShoreBins(QPainter& painter, const std::vector<const ShoreBin*>& shown,
                   const QTransform& degreesToPixels, bool outlined)
{
    painter.save();
    painter.setTransform(degreesToPixels, true);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    // Levels nest, so all bins finish one level before the next goes over it: lakes cover land,
    // islands cover lakes.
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
        // With a brush, drawPath would also fill the open coast lines, in the last level's colour.
        painter.setBrush(Qt::NoBrush);
        for (const ShoreBin* bin : shown)
            painter.drawPath(bin->coast);
    }
    painter.restore();
}

std::optional<ShoreResolution> DrawShoreAtlas(QPainter& painter, ShoreAtlas& atlas,
                                              const MapFrame& frame, qreal devicePixelRatio)
{
    // y is the latitude, so top() of this rectangle is its southern edge.
    const QRectF degrees(frame.west, frame.south, frame.east - frame.west,
                         frame.north - frame.south);
    // The scale counts device pixels: 60 a degree at a ratio of 2 make 120, which asks for high.
    const std::optional<ShoreAtlas::Shown> shown =
        atlas.binsFor(ResolutionFor(frame.pixelsPerDegree() * devicePixelRatio), degrees);
    if (!shown)
        return std::nullopt;
    DrawShoreBins(painter, shown->bins, frame.degreesToPixels());
    return shown->resolution;
}
