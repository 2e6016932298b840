#pragma once
// What the map measures with, drawn and told: the scale bar in its lower left corner, range
// rings round the own ship, each named with its range, and the range and bearing from the own
// ship to a place, for the status bar. A screen reader hears the scale and the rings in the
// map's description.

#include "velmo/map/map_markers.h"
#include "velmo/map/map_projection.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

// Where the scale bar lies, on its plate.
QRectF ScaleBarBox(const MapFrame& frame, const QFont& font);
void DrawScaleBar(QPainter& painter, const MapFrame& frame, const QFont& font);

void DrawRangeRings(QPainter& painter, const MapFrame& frame, const QFont& font,
                    const Marker& ownShip);
// Where the scale bar and the rings' names lie: markers' labels keep off them.
std::vector<QRectF> MeasureBoxes(const MapFrame& frame, const QFont& font, const Marker* ownShip);

// "scale bar 1 nmi, 2 km at 52°N; range rings every 0.5 nmi round OWN", as drawn in that font:
// the rings only with an own ship; empty for a map of no size.
QString DescribeMeasures(const MapFrame& frame, const QFont& font, const Marker* ownShip);

// "1.23 nmi, 045° from own ship"; empty without one.
QString RangeFromOwnShipText(const Marker* ownShip, double latitude, double longitude);
