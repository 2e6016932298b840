#include "velmo/map_projection.h"

#include <algorithm>

QRectF MapArea(const QRectF& bounds)
{
    const double width = std::min(bounds.width(), 2 * bounds.height());
    const double height = width / 2;
    return {bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height};
}

QPointF ProjectPosition(const QRectF& area, double latitude, double longitude)
{
    return {area.left() + (longitude + 180) / 360 * area.width(),
            area.top() + (90 - latitude) / 180 * area.height()};
}
