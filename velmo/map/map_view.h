#pragma once
// The world map: land filled from the GSHHG shorelines when they are there, the
// graticule with its labels, one marker per target with its fading track, the
// markers' labels placed clear of each other, a scale bar, range rings round the own ship,
// and a legend of the categories. A target that reports a course and speed has a vector of
// where it will be, one with a heading a heading line; its symbol points by its heading, else
// its course. Silent targets fade, are marked lost and go, by their age on the map's clock.
// Zoom with the wheel, + and - or a pinch; pan by dragging or with the arrow keys;
// F fits all markers, Home shows the whole world again. Dense groups of markers are drawn as
// clusters with their count, and clicking one zooms in on its members; the markers off the view
// are arrows at the edges, merged with their count.

#include "velmo/map/map_legend.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_projection.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/marker_clusters.h"
#include "velmo/map/shorelines.h"
#include "velmo/map/target_age.h"

#include <QCache>
#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QScreen;
class QTimer;
class ShoreAtlas;
struct Graticule;

// Starts the timer, unless it runs already, for the screen's next display frame (what changes
// between two frames is shown at once), or later, when less than restMs have passed since
// `since`: under a flood, what costs to show is shown at a slower rhythm.
void StartAtNextFrame(QTimer& timer, const QScreen* screen, const QElapsedTimer& since,
                      qint64 restMs);

// Where the map looks: its centre in degrees and its zoom, as remembered between runs.
struct MapViewState {
    double latitude = 0, longitude = 0, zoom = 1;
};

class MapView : public QWidget {
    Q_OBJECT
public:
    // About 200 m across a harbour's view at 50 degrees of latitude, in a map 700 pixels wide.
    static constexpr double kMaxZoom = 131072;
    // Labels kept drawn with their halos, more than a view places.
    static constexpr int kLabelCopies = 1000;

    explicit MapView(std::size_t capacity = MarkerSet::kMaxTargets, QWidget* parent = nullptr);

    // Without an atlas the map shows its grid alone.
    void setShoreAtlas(ShoreAtlas* atlas);
    // Which shorelines the map draws, for the status line: "Shoreline: high (1:1M); finer: …".
    const QString& shorelineText() const { return m_shoreText; }

    // The markers move at once; they are drawn, and told to a screen reader, at the next
    // display frame, with every other change that came meanwhile; under a flood, once nine
    // times the last drawing's cost has passed since it.
    void addPositions(const std::vector<PlottedPosition>& positions);
    void addPosition(const PlottedPosition& position) { addPositions({position}); }
    const MarkerSet& markers() const { return m_markers; }

    // The clock that ages the markers; the system's unless set.
    void setClock(MapClock clock);
    QDateTime now() const { return m_clock(); }
    void setDisplaySettings(const TargetDisplaySettings& settings);
    const TargetDisplaySettings& displaySettings() const { return m_display; }
    TargetState stateOf(const Marker& marker) const;
    // What hovering the marker tells: its label, category, tag, position, age and client.
    QString toolTipFor(const Marker& marker) const;

    // What the map shows now, in widget coordinates.
    MapFrame frame() const;
    double zoom() const { return m_zoom; }
    MapViewState viewState() const;
    // Taken as it comes, each value cut to its range: the frame keeps the view inside the
    // world at whatever size the map is shown.
    void restoreView(const MapViewState& state);
    // The plate of the message shown while no position has come; empty otherwise.
    QRectF messageRect() const;
    // The marker under a point of the widget, the most recent one where several are.
    const Marker* markerAt(const QPointF& point) const;
    const MarkerCluster* clusterAt(const QPointF& point) const;
    // How the markers are drawn in what the map shows now: alone, in clusters, or as arrows.
    const MarkerArrangement& arrangement() const { return arrangementIn(frame()); }
    // What the map tells a screen reader now: its markers as they are drawn, the legend in
    // words, and the scale and the rings as last drawn.
    QString description() const;
    const MarkerKey& selected() const { return m_selected; }

    // How many times the map was repainted since it was made.
    quint64 repaintCount() const { return m_repaints; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Zooms by factor, keeping the place under anchor (widget coordinates) where it is.
    void zoomBy(double factor, const QPointF& anchor);
    void panBy(const QPointF& pixels);
    void fitMarkers();
    void showWorld();
    void centreOn(const MarkerKey& key);
    // Zooms in on the cluster's members, at least twice as close.
    void revealCluster(const MarkerCluster& cluster);
    // The marker drawn ringed; a key that no marker has selects none.
    void setSelected(const MarkerKey& key);
    // The markers silent past their time go, and what aged is drawn again; at a steady rhythm.
    void ageMarkers();

signals:
    // Degrees and minutes of the place under the pointer; empty off the map.
    void pointerPositionChanged(const QString& text);
    // The range and bearing from the own ship to the place under the pointer; empty off the map
    // or without an own ship.
    void pointerRangeChanged(const QString& text);
    void markerClicked(const MarkerKey& key);
    void shorelineChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF bounds() const;
    void setView(double latitude, double longitude, double zoom);
    // The place under the pointer, and its range and bearing from the own ship, to the status;
    // false off the map.
    bool tellPointer(const QPointF& point);
    // The land, with the grid unless graticule is null, drawn once per frame and size,
    // not at every repaint.
    const QPixmap& landLayer(const MapFrame& frame, const Graticule* graticule);
    void drawGrid(QPainter& painter, const MapFrame& frame, const Graticule& graticule);
    // Everything the map shows, drawn again only when the view, the markers, the
    // selection or the size changed: any other repaint copies it.
    const QPixmap& sceneLayer(const MapFrame& frame);
    void drawScene(QPainter& painter, const MapFrame& frame);
    void drawMarkers(QPainter& painter, const MapFrame& frame);
    // Its vector and heading line, and its symbol, turned when it has a bearing, faded by age.
    void drawMarker(QPainter& painter, const MapFrame& frame, const Marker& marker, double radius,
                    const QDateTime& now);
    const LegendLayout& legend() const;
    void drawLegend(QPainter& painter);
    CategorySymbol symbolOf(const Marker& marker) const;
    // Arranged once per frame and change of the markers, for drawing, pointing and telling.
    const MarkerArrangement& arrangementIn(const MapFrame& frame) const;
    // A label with its halo, drawn once and copied at later rebuilds.
    void drawLabelCopy(QPainter& painter, const QRectF& box, const QString& label);
    void showShoreline(std::optional<ShoreResolution> drawn);
    void changed();
    // The changes since the last display frame, shown.
    void showChanges();

    MarkerSet m_markers;
    MapClock m_clock;
    TargetDisplaySettings m_display;
    // Kept between repaints; the map's size and the markers decide it.
    mutable MapLegend m_legend;
    QTimer* m_ageing;
    ShoreAtlas* m_atlas = nullptr;
    std::optional<ShoreResolution> m_shoreDrawn;
    QString m_shoreText;
    double m_zoom = 1, m_centreLatitude = 0, m_centreLongitude = 0;
    std::optional<QPointF> m_dragFrom;
    std::optional<QPointF> m_pointer;  // while the pointer is over the map
    MarkerKey m_selected;
    QPixmap m_land;
    MapFrame m_landFrame;
    qreal m_landRatio = 0;
    bool m_landGridded = false;
    QPixmap m_scene;
    MapFrame m_sceneFrame;
    qreal m_sceneRatio = 0;
    QCache<QString, QPixmap> m_labelCopies{kLabelCopies};
    SymbolCopies m_symbolCopies;
    HullCopies m_hullCopies;
    qreal m_labelRatio = 0;
    // Counts the changes of what the scene shows besides its view.
    quint64 m_version = 0, m_sceneVersion = 0;
    // Repaints of the widget since it was made, for VELMO_REPAINT_COUNT.
    quint64 m_repaints = 0;
    // Markers that come in a flood are drawn and described once per display frame.
    // Paced by what the scene last cost to build.
    QTimer* m_nextFrame;
    QElapsedTimer m_sinceBuilt;
    qint64 m_buildMs = 0;
    bool m_undescribed = false;
    QString m_measures;  // the scale and the rings as last drawn
    mutable MarkerArrangement m_arrangement;
    mutable MapFrame m_arrangedFrame;
    mutable std::optional<quint64> m_arrangedVersion;
};

// The accessible description of the map: "3 markers; last: AB_CD at -34.25000, 123.45678", with
// how they are arranged before the last one when there is something to tell: "2000 markers;
// 40 clusters of 1950 markers; 12 off the view; last: ...".
QString DescribeMarkers(const MarkerSet& markers, const QString& arrangement = {});

// "34°15.00′S 123°27.41′E".
QString PositionText(double latitude, double longitude);
