#pragma once
// Equirectangular projection: longitude and latitude map linearly onto x and y.

#include <QPointF>
#include <QRectF>

// The largest rectangle of aspect 2:1 (360 by 180 degrees) centred in bounds.
QRectF MapArea(const QRectF& bounds);

// The point of a position in a map area: longitude -180 at the left edge, +180 at
// the right, latitude +90 at the top, -90 at the bottom.
QPointF ProjectPosition(const QRectF& area, double latitude, double longitude);
