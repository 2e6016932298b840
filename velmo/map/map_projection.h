#pragma once
// Velmo's map projection is equirectangular (plate carrée): longitude and latitude
// map linearly onto x and y, one degree of either the same length, north up. It is
// what a world map of positions is expected to be, and a degree read off the axes
// holds everywhere on it.

#include <QPointF>
#include <QRectF>
#include <QTransform>

// The largest rectangle of aspect 2:1 (360 by 180 degrees) centred in bounds.
QRectF MapArea(const QRectF& bounds);

// A part of the world shown in a rectangle of the widget.
struct MapFrame {
    QRectF area;  // in pixels
    double west = -180, east = 180, south = -90, north = 90;

    double pixelsPerDegree() const { return area.width() / (east - west); }
    // Longitude west at the area's left edge, latitude north at its top.
    QPointF toPixel(double latitude, double longitude) const;
    // The place under a pixel: x longitude, y latitude.
    QPointF toDegrees(const QPointF& pixel) const;
    // x = longitude, y = latitude onto pixels.
    QTransform degreesToPixels() const;
};

// The whole world, as large as it fits in bounds.
MapFrame WorldFrame(const QRectF& bounds);

// The world zoomed around a centre: zoom 1 shows it whole, 2 at twice the scale.
// The frame never shows beyond the world: it fills bounds where the world is larger,
// and the centre moves as far as needed to stay inside.
MapFrame ViewFrame(const QRectF& bounds, double latitude, double longitude, double zoom);
