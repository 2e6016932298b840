#pragma once
// The graticule of the map and the labels of its axes: a step that leaves room for
// every label at the frame's scale, latitudes in the margin on the left, longitudes
// in the margin below, none overlapping another, the map or the widget's edge.

#include "velmo/map/map_projection.h"

#include <QFontMetricsF>
#include <QString>

#include <vector>

struct AxisLabel {
    QString text;
    QRectF rect;       // the text's box
    QPointF baseline;  // where its text starts
};

struct Graticule {
    double stepMinutes = 0;
    std::vector<double> latitudes, longitudes;  // the lines inside the frame
    std::vector<AxisLabel> labels;
};

// The space around a frame's area that the labels take.
struct AxisMargins {
    double left, bottom;
};
AxisMargins MarginsFor(const QFontMetricsF& metrics);

Graticule PlaceGraticule(const MapFrame& frame, const QFontMetricsF& metrics, const QRectF& widget);

// "30°N", "0°", "34°15′S", "180°W"; below a minute's step "52°50.4′N", below a tenth's
// "52°50.42′N".
QString LatitudeText(double degrees, double stepMinutes);
QString LongitudeText(double degrees, double stepMinutes);
