/*
 * Fits a 2:1 world map into a widget and turns degrees into pixels linearly, with latitude flipped
 * because y grows downwards.
 */
#include "velmo/map_projection.h"

#include <algorithm>

QRectF MapArea(const QRectF& bounds)
{
    // The tighter side decides: bounds of 700 by 300 give a map of 600 by 300.
    const double width = std::min(bounds.width(), 2 * bounds.height());
    const double height = width / 2;
    return {bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height};
}

QPointF ProjectPosition(const QRectF& area, double latitude, double longitude)
{
    return {area.left() + (longitude + 180) / 360 * area.width(),
            area.top() + (90 - latitude) / 180 * area.height()};
}

QPointF MapFrame::toPixel(double latitude, double longitude) const
{
    return {area.left() + (longitude - west) * pixelsPerDegree(), area.top() + (north - latitude) * pixelsPerDegree()};
}

QTransform MapFrame::degreesToPixels() const
{
    const double scale = pixelsPerDegree();
    // The same mapping as toPixel, for points with longitude as x and latitude as y; the two have
    // to change together, or shorelines and positions drift apart.
    return {scale, 0, 0, -scale, area.left() - west * scale, area.top() + north * scale};
}

MapFrame WorldFrame(const QRectF& bounds)
{
    return {MapArea(bounds)};
}
