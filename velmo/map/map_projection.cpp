/*
 * Converts between degrees and widget pixels and chooses which part of the world a view shows.
 * ViewFrame uses one scale for both axes and fits each with ViewAxis, so pixelsPerDegree(), taken
 * from the width alone, holds for latitude too.
 */
#include "velmo/map/map_projection.h"

#include <algorithm>

QRectF MapArea(const QRectF& bounds)
{
    const double width = std::min(bounds.width(), 2 * bounds.height());
    const double height = width / 2;
    return {bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height};
}

QPointF MapFrame::toPixel(double latitude, double longitude) const
{
    return {area.left() + (longitude - west) * pixelsPerDegree(),
            area.top() + (north - latitude) * pixelsPerDegree()};
}

QPointF MapFrame::toDegrees(const QPointF& pixel) const
{
    return {west + (pixel.x() - area.left()) / pixelsPerDegree(),
            north - (pixel.y() - area.top()) / pixelsPerDegree()};
}

QTransform MapFrame::degreesToPixels() const
{
    const double scale = pixelsPerDegree();
    // The scale of y is negative because latitude grows upwards and pixels downwards; the result
    // must agree with toPixel().
    return {scale, 0, 0, -scale, area.left() - west * scale, area.top() + north * scale};
}

MapFrame WorldFrame(const QRectF& bounds)
{
    return {MapArea(bounds)};
}

namespace {

// One axis of a view: the degrees [from, to] shown and the pixels they take.
struct AxisView {
    double from, to, start, length;
};

AxisView ViewAxis(double centre, double low, double high, double start, double length,
                  double pixelsPerDegree)
{
    const double span = length / pixelsPerDegree;
    // The whole axis fits and is centred: 180 degrees at 2 pixels each in 720 pixels take 360,
    // starting 180 in.
    if (span >= high - low) {
        const double used = (high - low) * pixelsPerDegree;
        return {low, high, start + (length - used) / 2, used};
    }
    // At 4 pixels a degree, 720 pixels show 180 degrees; a centre of 170 would start at 80, but is
    // held to 0, showing 0 to 180.
    const double from = std::clamp(centre - span / 2, low, high - span);
    return {from, from + span, start, length};
}

}  // namespace

MapFrame ViewFrame(const QRectF& bounds, double latitude, double longitude, double zoom)
{
    const double pixelsPerDegree = std::min(bounds.width() / 360, bounds.height() / 180) * zoom;
    // Written as a negation so that NaN also ends up here, besides empty bounds and a zoom of 0.
    if (!(pixelsPerDegree > 0))
        return WorldFrame(bounds);
    const AxisView x =
        ViewAxis(longitude, -180, 180, bounds.left(), bounds.width(), pixelsPerDegree);
    const AxisView y = ViewAxis(latitude, -90, 90, bounds.top(), bounds.height(), pixelsPerDegree);
    return {QRectF(x.start, y.start, x.length, y.length), x.from, x.to, y.from, y.to};
}
