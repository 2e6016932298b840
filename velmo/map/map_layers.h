#pragma once
// The layers of the map between its land and its markers, and the marks that go
// with markers: the graticule, the reference parallels and tracks.

#include "velmo/map/map_graticule.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_projection.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>

#include <unordered_map>
#include <vector>

class QPainter;

// Text with a light halo stays readable over grid lines, land and tracks.
void DrawHaloText(QPainter& painter, const QPointF& baseline, const QString& text,
                  const QColor& colour);

void DrawGrid(QPainter& painter, const MapFrame& frame, const Graticule& graticule);

// The Equator, the prime meridian, the tropics and the polar circles, named at the
// right edge of the map.
void DrawReferenceLines(QPainter& painter, const MapFrame& frame);
// Where those names go: markers' labels keep off them.
std::vector<AxisLabel> ParallelNames(const MapFrame& frame, const QFont& font);

// The older part of a track fades by time: drawn in a few shades by the age of its points at
// `now`, the newest darkest, and nothing older than trackSeconds. A
// step across the 180th meridian is not drawn across the whole map. Decimated to the
// device's pixel grid; not drawn at all when it lies off the view or within hiddenWithin
// pixels of where the marker is (under the marker). The tracks are gathered by their
// shade and each shade is drawn once, a line one device pixel wide: a wider pen has the
// raster engine fill the outline of every stroke, shared out among its threads, which for
// thousands of long steps took seconds.
class TrackStrokes {
public:
    TrackStrokes(const MapFrame& frame, qreal devicePixelRatio);
    void add(const Marker& marker, const QColor& colour, double hiddenWithin, const QDateTime& now,
             qint64 trackSeconds);
    // The faintest first, so that the newest parts lie on top.
    void draw(QPainter& painter) const;

private:
    MapFrame m_frame;
    qreal m_ratio;
    std::unordered_map<QRgb, QPainterPath> m_paths;
};
