/*
 * Keeps received positions as markers and paints them over a cached map of land, grid, legend and
 * scale. New data and settings end in changed(), which raises m_version and starts a timer; the
 * timer leads to a repaint, and the repaint builds the scene again when its frame, pixel ratio,
 * size or version differs from the cached one. Pans and zooms go through setView() and repaint at
 * once, since the frame is part of each cache's key. Hit tests use the same arrangement of singles
 * and clusters that drawing uses, so the pointer finds what is shown. Painting to a device that is
 * not raster bypasses the scene cache and draws lines and text directly.
 */
#include "velmo/map/map_view.h"

#include "velmo/map/label_placement.h"
#include "velmo/map/map_graticule.h"
#include "velmo/map/map_layers.h"
#include "velmo/map/map_measures.h"
#include "velmo/map/map_symbols.h"
#include "velmo/map/own_ship.h"
#include "velmo/map/shore_atlas.h"
#include "velmo/map/shore_drawing.h"
#include "velmo/map/target_motion.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr double kMarkerRadius = 5;
constexpr double kKeyZoom = 1.5;
constexpr double kKeyPan = 60;      // pixels
constexpr double kFitMargin = 0.1;  // of the markers' extent, on each side
// A single marker, or a group closer than this, is shown with a kilometre around it: a harbour.
constexpr double kFitLeast = 0.01;  // degrees
// Under a flood the scene is built again after at least this many times its last cost, so
// that building it takes at most a tenth of the time and the rest is left to answering: a
// sender's rate is to fall by no more than that.
constexpr qint64 kRestPerBuild = 9;
// Ages are looked at this often: fading and loss are minutes apart, tracks fade over half an hour.
constexpr int kAgeingMs = 10000;
// With a radius of 5 the line is 20 pixels long, measured from the marker's centre.
constexpr double kHeadingLine = 4;  // times the marker's radius
constexpr qreal kFadedOpacity = 0.45;
constexpr qreal kLostOpacity = 0.3;

const QColor kFrameColour(0x7d, 0x98, 0xb3);
const QColor kAxisText(0x4a, 0x5a, 0x6a);
const QColor kLabelText(0x26, 0x32, 0x38);

QString CoordinateText(double value)
{
    return QString::number(value, 'f', 5);
}

// A plate hides what lies under it: no line runs through its text.
QRectF MessagePlate(const QRectF& area, const QFontMetricsF& metrics, const QString& text)
{
    // One font height is left on each side of the text and half a height above and below it.
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * metrics.height(), 2 * metrics.height());
    return {area.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

// The south edge needs no test: both axes share one scale, so it follows from the area, the west
// and east edges and the north.
bool SameView(const MapFrame& one, const MapFrame& other)
{
    return one.area == other.area && one.west == other.west && one.north == other.north
           && one.east == other.east;
}

// Kept in one place because messageRect() measures this text and drawScene() paints it into the
// measured plate.
QString WaitingText()
{
    return MapView::tr("Waiting for positions");
}

QString AngleText(double degrees, char positive, char negative)
{
    // The sign is dropped here and comes back as the hemisphere letter at the end; exactly zero
    // gets no letter.
    const double minutes = std::abs(degrees) * 60;
    int whole = int(minutes / 60);
    double rest = std::round((minutes - whole * 60) * 100) / 100;
    // Rounding to hundredths can reach a full 60 minutes. 59.99995° gives 59 whole degrees and
    // 59.997 minutes, which round to 60.00; the carry turns that into 60°00.00′.
    if (rest >= 60) {
        ++whole;
        rest = 0;
    }
    return QStringLiteral("%1°%2′%3")
        .arg(whole)
        .arg(rest, 5, 'f', 2, QChar('0'))
        .arg(degrees == 0 ? QString() : QString(QChar(degrees > 0 ? positive : negative)));
}

// The marker's recent track, its last positions as far back as a label beside it could
// reach, in the widget's coordinates, the most recent first.
std::vector<QPointF> RecentTrack(const MapFrame& frame, const Marker& marker, double radius,
                                 const QSizeF& label)
{
    // The newest position is skipped and up to ten older ones are looked at, hence the + 1 in the
    // end of the walk. The track must hold at least one position, because the walk starts one past
    // the newest.
    constexpr std::ptrdiff_t kRecentPositions = 10;
    const QPointF place = frame.toPixel(marker.latitude(), marker.longitude());
    const double reach = radius + 2 + std::hypot(label.width(), label.height());
    std::vector<QPointF> track;
    const auto end =
        marker.track.rbegin() + std::min<std::ptrdiff_t>(kRecentPositions + 1, marker.track.size());
    for (auto point = std::next(marker.track.rbegin()); point != end; ++point) {
        const QPointF pixel = frame.toPixel(point->y(), point->x());
        const double distance = QLineF(place, pixel).length();
        // Under the marker no label lies; a pixel's step adds nothing to test.
        if (distance <= radius || (!track.empty() && (pixel - track.back()).manhattanLength() < 1))
            continue;
        // The first point beyond the reach is kept before the walk stops, so that the stretch of
        // track leading out of the label's reach is still tested.
        track.push_back(pixel);
        if (distance > reach)
            break;
    }
    return track;
}

}  // namespace

// Starts a single shot for a group of changes: while it is pending, further calls leave it alone
// and do not push it back, so a steady stream of changes cannot postpone the repaint for ever.
void StartAtNextFrame(QTimer& timer, const QScreen* screen, const QElapsedTimer& since,
                      qint64 restMs)
{
    if (timer.isActive())
        return;
    const qreal rate = screen ? screen->refreshRate() : 0;
    // At 60 Hz this is 16 ms, at 144 Hz it is 6. A missing screen or a rate below 1 falls back to
    // 16, which also avoids a division by zero.
    const int frameMs = rate >= 1 ? std::max(1, int(1000 / rate)) : 16;
    // Before the first build the clock is not valid and no rest is due. With a rest of 180 ms and
    // 50 ms gone since the last build, 130 ms remain; once the rest has passed the value turns
    // negative and the frame time wins.
    const qint64 rest = since.isValid() ? restMs - since.elapsed() : 0;
    timer.start(int(std::max<qint64>(frameMs, rest)));
}

MapView::MapView(std::size_t capacity, QWidget* parent)
    : QWidget(parent), m_markers(capacity), m_clock([] { return QDateTime::currentDateTime(); }),
      m_ageing(new QTimer(this)), m_nextFrame(new QTimer(this))
{
    connect(m_ageing, &QTimer::timeout, this, &MapView::ageMarkers);
    m_ageing->start(kAgeingMs);
    // Single shot, since changed() starts it again for the next group of changes.
    m_nextFrame->setSingleShot(true);
    // The intervals are a few milliseconds, too short for the tolerance of a coarse timer.
    m_nextFrame->setTimerType(Qt::PreciseTimer);
    connect(m_nextFrame, &QTimer::timeout, this, &MapView::showChanges);
    setAccessibleName(tr("Map of received positions"));
    setAccessibleDescription(description());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and neither the tool tips nor
    // the pointer's position would follow a hovering mouse.
    setMouseTracking(true);
}

// The atlas is kept as a pointer and read whenever the land is drawn, so it must stay alive while
// it is set. Null is allowed and leaves plain water.
void MapView::setShoreAtlas(ShoreAtlas* atlas)
{
    m_atlas = atlas;
    // The land's cache key knows nothing of the atlas; dropping the picture is what makes
    // landLayer() draw the new one.
    m_land = {};
    changed();
}

// Stores the whole batch before one call to changed(), so a batch costs one version step. An empty
// batch starts no rebuild.
void MapView::addPositions(const std::vector<PlottedPosition>& positions)
{
    if (positions.empty())
        return;
    for (const PlottedPosition& position : positions)
        m_markers.add(position);
    m_legend.markersChanged();
    m_undescribed = true;
    changed();
}

// Fading, loss and removal depend on the time, so another clock can change the picture although no
// marker has changed.
void MapView::setClock(MapClock clock)
{
    m_clock = std::move(clock);
    changed();
}

void MapView::setDisplaySettings(const TargetDisplaySettings& settings)
{
    m_display = settings;
    m_legend.setNames(settings.categories);
    m_undescribed = true;
    // New ages may remove markers at once; this call also ends in changed(), which brings the
    // other settings to the screen.
    ageMarkers();
}

TargetState MapView::stateOf(const Marker& marker) const
{
    return StateAtAge(marker.time.secsTo(now()), m_display.ages);
}

void MapView::ageMarkers()
{
    // Markers silent since before this moment go: with a limit of 600 seconds, those last heard
    // more than ten minutes ago.
    const QDateTime removal = now().addSecs(-m_display.ages.removedAfterSeconds);
    if (m_markers.removeSilentSince(removal) > 0) {
        m_legend.markersChanged();
        m_undescribed = true;
    }
    // Called even when nothing was removed, because opacity and the fading of tracks move on with
    // time alone.
    changed();
}

// The tool tip is rich text, so the received strings are escaped: a label such as A<B would
// otherwise be read as markup. The strings go into one arg() call together, so a %2 inside a label
// is not taken for a place to fill.
QString MapView::toolTipFor(const Marker& marker) const
{
    const qint64 age = marker.time.secsTo(now());
    const QString ageText = stateOf(marker) == TargetState::Lost
                                ? tr("lost, last received %1 ago").arg(AgeText(age))
                                : tr("received %1 ago").arg(AgeText(age));
    // A record has no tag, and a category only when it gave one.
    QString kind;
    if (!marker.category.isEmpty() || !marker.tag.isEmpty())
        kind = tr("category %1, tag %2<br>")
                   .arg(marker.category.toHtmlEscaped(), marker.tag.toHtmlEscaped());
    return tr("<b>%1</b><br>%2%3<br>%4<br>client %5")
        .arg(marker.label.toHtmlEscaped(), kind,
             PositionText(marker.latitude(), marker.longitude()), ageText,
             marker.client.toHtmlEscaped());
}

// The map's area in widget coordinates: what is left after the axis margins, the legend and a few
// pixels of edge. It changes with the font, the widget's size and the legend's number of lines.
QRectF MapView::bounds() const
{
    const AxisMargins margins = MarginsFor(QFontMetricsF(font()));
    // Below the longitudes, the lines of the legend.
    return QRectF(rect()).adjusted(margins.left, 8, -8, -margins.bottom - legend().height - 2);
}

// The room is the width of bounds() worked out again from the margins. It cannot be taken from
// bounds(), which calls this method for the legend's height and would recurse without end.
const LegendLayout& MapView::legend() const
{
    const double room = width() - MarginsFor(QFontMetricsF(font())).left - 8;
    return m_legend.layout(m_markers, font(), room, kMarkerRadius);
}

// The own ship is recognised by its address, so the marker passed in must be the one stored in
// m_markers; a copy would get its category's symbol instead.
CategorySymbol MapView::symbolOf(const Marker& marker) const
{
    if (&marker == m_markers.ownShip())
        return {CategorySymbol::Shape::Circle, kOwnShipColour};
    return m_legend.symbolOf(marker.category);
}

// Worked out anew at each call from the centre, the zoom and the current bounds, so a resize needs
// no bookkeeping here.
MapFrame MapView::frame() const
{
    return ViewFrame(bounds(), m_centreLatitude, m_centreLongitude, m_zoom);
}

MapViewState MapView::viewState() const
{
    // The centre is read from the frame and not from the members, because the frame may have moved
    // it to keep within what the view can reach.
    const MapFrame shown = frame();
    return {(shown.north + shown.south) / 2, (shown.west + shown.east) / 2, m_zoom};
}

// The centre is limited to the globe but, unlike in setView(), not to what the present widget size
// can show; frame() applies that limit each time it is asked.
void MapView::restoreView(const MapViewState& state)
{
    m_zoom = std::clamp(state.zoom, 1.0, kMaxZoom);
    m_centreLatitude = std::clamp(state.latitude, -90.0, 90.0);
    m_centreLongitude = std::clamp(state.longitude, -180.0, 180.0);
    update();
}

void MapView::setView(double latitude, double longitude, double zoom)
{
    m_zoom = std::clamp(zoom, 1.0, kMaxZoom);
    // Kept where the frame puts it: a centre beyond what the view can reach would
    // make the next pan seem stuck.
    const MapFrame view = ViewFrame(bounds(), latitude, longitude, m_zoom);
    m_centreLatitude = (view.north + view.south) / 2;
    m_centreLongitude = (view.west + view.east) / 2;
    // A pointer that stays where it was is over another place now.
    if (m_pointer)
        tellPointer(*m_pointer);
    // No version step is needed: a new frame alone makes sceneLayer() rebuild, and update() does
    // not wait for the rest that changed() observes.
    update();
}

// Tells the position and range under a point. Outside the map's area both signals carry empty text
// and the result is false, which mouseMoveEvent() uses to skip the tool tips.
bool MapView::tellPointer(const QPointF& point)
{
    const MapFrame view = frame();
    if (!view.area.contains(point)) {
        emit pointerPositionChanged({});
        emit pointerRangeChanged({});
        return false;
    }
    // A place in degrees has its longitude in x and its latitude in y.
    const QPointF place = view.toDegrees(point);
    emit pointerPositionChanged(PositionText(place.y(), place.x()));
    emit pointerRangeChanged(RangeFromOwnShipText(m_markers.ownShip(), place.y(), place.x()));
    return true;
}

void MapView::zoomBy(double factor, const QPointF& anchor)
{
    const MapFrame before = frame();
    // Limited before the scale is derived from it, so that at either end of the zoom range the
    // centre is computed for the zoom that will really be set.
    const double zoom = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    const double scale = before.pixelsPerDegree() * zoom / m_zoom;
    // The degrees under the anchor stay under it.
    const QPointF place = before.toDegrees(anchor);
    const QPointF centre = bounds().center();
    // Latitude grows upwards and pixels downwards, hence the two signs. With the anchor at
    // longitude 20, 50 pixels right of the middle, 10 pixels per degree put the centre at 15;
    // doubled to 20 pixels per degree, it moves to 17.5 and the anchor still lies over 20.
    setView(place.y() + (anchor.y() - centre.y()) / scale,
            place.x() - (anchor.x() - centre.x()) / scale, zoom);
}

// Moves the picture by these pixels, so the centre goes the other way: a positive x shows more of
// the west, a positive y more of the north.
void MapView::panBy(const QPointF& pixels)
{
    const double scale = frame().pixelsPerDegree();
    setView(m_centreLatitude + pixels.y() / scale, m_centreLongitude - pixels.x() / scale, m_zoom);
}

void MapView::fitMarkers()
{
    if (m_markers.empty())
        return showWorld();
    // Each edge starts at the opposite extreme, so the first marker sets all four.
    double west = 180, east = -180, south = 90, north = -90;
    for (const Marker& marker : m_markers.byRecency()) {
        west = std::min(west, marker.longitude());
        east = std::max(east, marker.longitude());
        south = std::min(south, marker.latitude());
        north = std::max(north, marker.latitude());
    }
    // The margin counts on both sides: markers 10 degrees apart ask for a view 12 degrees wide.
    // The least extent also keeps a single marker from dividing by zero below.
    const double width = std::max(kFitLeast, (east - west) * (1 + 2 * kFitMargin));
    const double height = std::max(kFitLeast, (north - south) * (1 + 2 * kFitMargin));
    const QRectF view = bounds();
    // The pixels per degree at zoom 1. In a view of 720 by 400 this is 2; 12 by 6 degrees then
    // allow 60 and 66.7 pixels per degree, and the smaller gives zoom 30. setView() limits the
    // result.
    const double world = std::min(view.width() / 360, view.height() / 180);
    const double zoom = std::min(view.width() / width, view.height() / height) / world;
    setView((north + south) / 2, (west + east) / 2, zoom);
}

void MapView::showWorld()
{
    setView(0, 0, 1);
}

// A key that is not among the markers leaves the view as it is.
void MapView::centreOn(const MarkerKey& key)
{
    if (const Marker* marker = m_markers.find(key))
        setView(marker->latitude(), marker->longitude(), m_zoom);
}

// The key need not belong to a marker. The version has to rise because the selection takes part in
// the arrangement as well as in the drawing, and the frame does not show that it changed.
void MapView::setSelected(const MarkerKey& key)
{
    m_selected = key;
    changed();
}

QRectF MapView::messageRect() const
{
    if (!m_markers.empty())
        return {};
    return MessagePlate(frame().area, QFontMetricsF(font()), WaitingText());
}

// Looks among single markers within 8 pixels of the point; clustered ones are left to clusterAt().
// The last match is kept because singles are painted in this order, so the last one lies on top.
const Marker* MapView::markerAt(const QPointF& point) const
{
    const MapFrame view = frame();
    const Marker* found = nullptr;
    for (const Marker* marker : arrangementIn(view).singles) {
        const QPointF place = view.toPixel(marker->latitude(), marker->longitude());
        if (QLineF(place, point).length() <= kMarkerRadius + 3)
            found = marker;
    }
    return found;
}

const MarkerCluster* MapView::clusterAt(const QPointF& point) const
{
    return ClusterAt(arrangement(), point, QFontMetricsF(font()));
}

// Arranges again when the version or the view has changed, otherwise returns the kept result. The
// arrangement points into m_markers, so whatever adds or removes markers must raise the version
// before this is called again. The returned reference is overwritten by the next rearrangement.
const MarkerArrangement& MapView::arrangementIn(const MapFrame& frame) const
{
    if (m_arrangedVersion == m_version && SameView(m_arrangedFrame, frame))
        return m_arrangement;
    m_arrangement =
        ArrangeMarkers(m_markers, frame, m_selected, m_zoom < kMaxZoom,
                       [this](const Marker& marker) { return symbolOf(marker).colour; });
    m_arrangedFrame = frame;
    m_arrangedVersion = m_version;
    return m_arrangement;
}

void MapView::revealCluster(const MarkerCluster& cluster)
{
    const QRectF degrees = cluster.degrees();
    const QRectF view = bounds();
    const double world = std::min(view.width() / 360, view.height() / 180);
    // The members spread over half the view, each then far from the others.
    const double spread = std::min(view.width() / std::max(degrees.width(), 1e-9),
                                   view.height() / std::max(degrees.height(), 1e-9))
                          / world / 2;
    // At least one doubling, so that a click visibly does something: from zoom 4 a spread of 3
    // still leads to 8.
    setView(degrees.center().y(), degrees.center().x(), std::max(2 * m_zoom, spread));
}

QSize MapView::sizeHint() const
{
    return {700, 380};
}

QSize MapView::minimumSizeHint() const
{
    return {360, 220};
}

// Returns the picture of water, shore and, when a graticule is given, grid. It is kept apart from
// the scene so that new markers repaint without drawing the shore again. A null graticule is part
// of the key: a picture without grid is not reused where one is wanted.
const QPixmap& MapView::landLayer(const MapFrame& frame, const Graticule* graticule)
{
    const qreal ratio = devicePixelRatioF();
    if (!m_land.isNull() && SameView(m_landFrame, frame) && m_landRatio == ratio
        && m_landGridded == (graticule != nullptr))
        return m_land;
    m_landFrame = frame;
    m_landRatio = ratio;
    m_landGridded = graticule != nullptr;
    // The size is in device pixels: an area 600 wide at ratio 2 takes 1200. Setting the ratio
    // afterwards lets the drawing go on in widget units.
    m_land = QPixmap((frame.area.size() * ratio).toSize());
    m_land.setDevicePixelRatio(ratio);
    m_land.fill(kWaterColour);
    QPainter painter(&m_land);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    // Drawing uses the widget's coordinates, while the picture begins at the area's top left
    // corner.
    painter.translate(-frame.area.topLeft());
    if (m_atlas)
        showShoreline(DrawShoreAtlas(painter, *m_atlas, frame, ratio));
    if (graticule)
        drawGrid(painter, frame, *graticule);
    return m_land;
}

void MapView::drawGrid(QPainter& painter, const MapFrame& frame, const Graticule& graticule)
{
    painter.save();
    painter.setClipRect(frame.area);
    DrawGrid(painter, frame, graticule);
    DrawReferenceLines(painter, frame);
    painter.restore();
}

// Paints from the bottom up: tracks, edge arrows, clusters, single markers, labels. Labels are
// placed before the symbols are drawn but painted last, so no symbol covers them. There must be at
// least one marker, since the most recent is read without a test.
void MapView::drawMarkers(QPainter& painter, const MapFrame& frame)
{
    const QRectF& area = frame.area;
    const QFontMetricsF metrics(font());
    const MarkerArrangement& arranged = arrangementIn(frame);
    painter.save();
    painter.setClipRect(area);
    // A cluster stands for its members' tracks too.
    TrackStrokes tracks(frame, painter.device()->devicePixelRatioF());
    const QDateTime now = this->now();
    const Marker* own = m_markers.ownShip();
    // Markers outside the area are included because their tracks may still cross it; the own
    // ship's track has its own length in time.
    for (const auto* markers : {&arranged.outside, &arranged.singles})
        for (const Marker* marker : *markers)
            tracks.add(*marker, symbolOf(*marker).colour, kMarkerRadius, now,
                       marker == own ? m_display.ages.ownTrackSeconds
                                     : m_display.ages.trackSeconds);
    tracks.draw(painter);

    // Labels: the most recent marker's first; each clear of the others, of every
    // marker and cluster and of the map's edges. The rest are hidden; hovering shows them.
    // Widths summed from the characters' advances, each measured once: thousands of labels
    // are measured at every rebuild. Kerning only narrows a text, so each fits its box.
    std::array<qreal, 256> advances;
    // Minus one means not measured yet; zero is a possible width and could not serve as the mark.
    advances.fill(-1);
    const auto width = [&](const QString& text) {
        qreal sum = 0;
        for (const QChar c : text) {
            // A character beyond the table sends the whole text to the font metrics, which measure
            // it exactly but more slowly.
            if (c.unicode() >= advances.size())
                return metrics.horizontalAdvance(text);
            qreal& advance = advances[c.unicode()];
            if (advance < 0)
                advance = metrics.horizontalAdvance(c);
            sum += advance;
        }
        return sum;
    };
    // Reversed, because the singles end with the marker whose label matters most. The requests and
    // the returned labels keep this order, so index i means the same marker in all three.
    std::vector<const Marker*> shown(arranged.singles.rbegin(), arranged.singles.rend());
    std::vector<LabelRequest> requests;
    for (const Marker* marker : shown) {
        const QPointF place = frame.toPixel(marker->latitude(), marker->longitude());
        // The box is 4 pixels wider and 2 higher than the text, which is drawn 2 from the left and
        // 1 from the top.
        const QSizeF size(width(marker->label) + 4, metrics.height() + 2);
        requests.push_back({place, size, RecentTrack(frame, *marker, kMarkerRadius, size)});
    }
    std::vector<QRectF> obstacles;
    for (const AxisLabel& name : ParallelNames(frame, font()))
        obstacles.push_back(name.rect);
    for (const QRectF& box : MeasureBoxes(frame, font(), own))
        obstacles.push_back(box);
    for (const MarkerCluster& cluster : arranged.clusters) {
        // Each cluster blocks the square around its circle, with 3 pixels to spare.
        const double radius = ClusterRadius(cluster, metrics) + 3;
        obstacles.emplace_back(cluster.centre - QPointF(radius, radius),
                               QSizeF(2 * radius, 2 * radius));
    }
    const std::vector<std::optional<QRectF>> labels =
        PlaceLabels(requests, kMarkerRadius, area, obstacles);

    for (const MergedEdgeArrow& arrow : arranged.arrows)
        DrawMergedEdgeArrow(painter, arrow);
    for (const MarkerCluster& cluster : arranged.clusters)
        DrawCluster(painter, cluster);
    // The latest marker is drawn 1.5 pixels larger. When it is in a cluster or outside the area,
    // no single matches and none is enlarged.
    const Marker* latest = &m_markers.byRecency().back();
    // The own ship comes last: on top of the others.
    for (const Marker* marker : arranged.singles) {
        const QPointF place = frame.toPixel(marker->latitude(), marker->longitude());
        if (marker->key == m_selected) {
            // The ring's radius of 10 clears even the enlarged latest marker, whose radius is 6.5.
            painter.setPen(QPen(kLabelText, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(place, kMarkerRadius + 5, kMarkerRadius + 5);
        }
        drawMarker(painter, frame, *marker, marker == latest ? kMarkerRadius + 1.5 : kMarkerRadius,
                   now);
    }
    const bool copies = painter.paintEngine()->type() == QPaintEngine::Raster;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!labels[i])
            continue;
        if (copies)
            drawLabelCopy(painter, *labels[i], shown[i]->label);
        else
            DrawHaloText(painter, labels[i]->topLeft() + QPointF(2, 1 + metrics.ascent()),
                         shown[i]->label, kLabelText);
    }
    painter.restore();
}

// Takes the time from its caller, so all markers of one scene are aged at the same moment. The
// painter's state is saved and restored, which keeps the opacity from reaching the next marker.
void MapView::drawMarker(QPainter& painter, const MapFrame& frame, const Marker& marker,
                         double radius, const QDateTime& now)
{
    const QPointF place = frame.toPixel(marker.latitude(), marker.longitude());
    const CategorySymbol symbol = symbolOf(marker);
    const TargetState state = StateAtAge(marker.time.secsTo(now), m_display.ages);
    painter.save();
    painter.setOpacity(state == TargetState::Live     ? 1
                       : state == TargetState::Fading ? kFadedOpacity
                                                      : kLostOpacity);
    // A lost target is not known to be going anywhere.
    if (state != TargetState::Lost) {
        // No line is drawn when VectorEnd() gives no end.
        if (const std::optional<QPointF> end = VectorEnd(marker, m_display.vectorMinutes)) {
            painter.setPen(QPen(symbol.colour.darker(130), 1.5));
            painter.drawLine(place, frame.toPixel(end->y(), end->x()));
        }
        if (marker.heading) {
            const double angle = qDegreesToRadians(ScreenAngle(*marker.heading, marker.latitude()));
            painter.setPen(QPen(kLabelText, 1));
            // The angle runs clockwise from up while y grows downwards: 0° gives (0, -1), straight
            // up, and 90° gives (1, 0), to the right.
            painter.drawLine(
                place, place + QPointF(std::sin(angle), -std::cos(angle)) * radius * kHeadingLine);
        }
    }
    // A vector picture keeps its symbols as lines; the screen copies them.
    const bool copies = painter.paintEngine()->type() == QPaintEngine::Raster;
    const std::optional<double> bearing = SymbolBearing(marker);
    // The own ship is tested first, so it keeps its own symbol whether or not it has a bearing. Of
    // the others, those with a bearing get a hull and the rest their category's shape.
    if (&marker == m_markers.ownShip())
        DrawOwnShip(painter, place, radius);
    else if (bearing && copies)
        DrawHullCopy(painter, m_hullCopies, symbol.colour, place, radius,
                     ScreenAngle(*bearing, marker.latitude()));
    else if (bearing)
        DrawHull(painter, symbol.colour, place, radius, ScreenAngle(*bearing, marker.latitude()));
    else if (copies)
        DrawSymbolCopy(painter, m_symbolCopies, symbol, place, radius);
    else
        DrawSymbol(painter, symbol, place, radius);
    if (state == TargetState::Lost) {
        // Full opacity again: the cross has to be read over a symbol drawn at 0.3. Its arms reach
        // 2 pixels beyond the radius in x and y.
        painter.setOpacity(1);
        painter.setPen(QPen(kLabelText, 1.5));
        const QPointF corner(radius + 2, radius + 2);
        painter.drawLine(place - corner, place + corner);
        painter.drawLine(place + QPointF(corner.x(), -corner.y()),
                         place - QPointF(corner.x(), -corner.y()));
    }
    painter.restore();
}

// Copies are found by the label's text alone. What else shapes them must therefore empty the store
// when it changes: the pixel ratio does so here, the font in changeEvent().
void MapView::drawLabelCopy(QPainter& painter, const QRectF& box, const QString& label)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (ratio != m_labelRatio) {
        m_labelCopies.clear();
        m_labelRatio = ratio;
    }
    QPixmap* copy = m_labelCopies.object(label);
    if (!copy) {
        // The two extra device pixels keep rounding the size from cutting off the text's edge.
        copy = new QPixmap((box.size() * ratio).toSize() + QSize(2, 2));
        copy->setDevicePixelRatio(ratio);
        copy->fill(Qt::transparent);
        QPainter drawing(copy);
        drawing.setRenderHint(QPainter::Antialiasing);
        drawing.setFont(font());
        DrawHaloText(drawing, QPointF(2, 1 + QFontMetricsF(font()).ascent()), label, kLabelText);
        // The store owns the picture from here on.
        m_labelCopies.insert(label, copy);
    }
    painter.drawPixmap(
        QPointF(std::round(box.left() * ratio) / ratio, std::round(box.top() * ratio) / ratio),
        *copy);
}

void MapView::drawLegend(QPainter& painter)
{
    const QFontMetricsF metrics(font());
    const LegendLayout& layout = legend();
    const QRectF shown = bounds();
    // The same height and 2 pixels that bounds() leaves free at the bottom; the two must change
    // together.
    const QPointF topLeft(shown.left(), height() - layout.height - 2);
    DrawLegend(painter, layout, topLeft, kMarkerRadius, kAxisText);
    // The projection is named where the legend's last line leaves room for it.
    const QString projection = tr("Equirectangular projection");
    const double width = metrics.horizontalAdvance(projection);
    // At least 12 pixels must lie between the end of the legend's last line and the projection's
    // name, otherwise the name is left out.
    if (shown.right() - width >= topLeft.x() + layout.lineEnd + 12)
        painter.drawText(
            QPointF(shown.right() - width, topLeft.y() + layout.lastLine + metrics.capHeight() / 2),
            projection);
}

// Joins what the markers, the legend and the measures say. The measures come from the last scene
// built, so before the first one they are empty and left out.
QString MapView::description() const
{
    const QString shown = DescribeMarkers(m_markers, DescribeArrangement(arrangement()))
                          + DescribeLegend(m_legend.entries(m_markers));
    return m_measures.isEmpty() ? shown : shown + "; " + m_measures;
}

// Reports the shoreline's state when it differs from the last report. It reads m_atlas without a
// test, so it may be called only while an atlas is set, as landLayer() does.
void MapView::showShoreline(std::optional<ShoreResolution> drawn)
{
    // An empty text means nothing has been reported yet, so the first result is told even when it
    // equals the initial value.
    if (drawn == m_shoreDrawn && !m_shoreText.isEmpty())
        return;
    m_shoreDrawn = drawn;
    m_shoreText = QString::fromStdString(ShorelineStatus(drawn, m_atlas->finestInstalled()));
    emit shorelineChanged(m_shoreText);
}

void MapView::changed()
{
    // Raised at once and not when the timer fires, so hit tests made in between already see the
    // new markers.
    ++m_version;
    // A build of 20 ms asks for 180 ms of rest, so the two together take 200 and building a tenth
    // of it.
    StartAtNextFrame(*m_nextFrame, screen(), m_sinceBuilt, kRestPerBuild * m_buildMs);
}

void MapView::showChanges()
{
    // A screen reader hears of a flood once a frame, as a person sees it, and never of a
    // marker that is not drawn yet.
    if (std::exchange(m_undescribed, false))
        setAccessibleDescription(description());
    update();
}

// A repaint for another reason, such as a pan, may come before the timer: the version has already
// risen, so the scene is then built with the new markers at once.
const QPixmap& MapView::sceneLayer(const MapFrame& frame)
{
    const qreal ratio = devicePixelRatioF();
    if (!m_scene.isNull() && SameView(m_sceneFrame, frame) && m_sceneRatio == ratio
        && m_sceneVersion == m_version && m_scene.deviceIndependentSize() == QSizeF(size()))
        return m_scene;
    m_sceneFrame = frame;
    m_sceneRatio = ratio;
    m_sceneVersion = m_version;
    // Covers the whole widget, axes and legend included, unlike the land's picture, which covers
    // the map's area.
    m_scene = QPixmap(size() * ratio);
    m_scene.setDevicePixelRatio(ratio);
    m_scene.fill(palette().color(backgroundRole()));
    QElapsedTimer building;
    building.start();
    QPainter painter(&m_scene);
    painter.setFont(font());
    drawScene(painter, frame);
    painter.end();
    // This cost and the clock started after it are what changed() uses to space out the next
    // build.
    m_buildMs = building.elapsed();
    m_sinceBuilt.start();
    // A zoom, a pan or a new size arranges the markers anew and changes the scale and the rings:
    // what is drawn is told. New markers wait for the next display frame to be told.
    m_measures = DescribeMeasures(frame, font(), m_markers.ownShip());
    if (!m_undescribed) {
        const QString told = description();
        if (told != accessibleDescription())
            setAccessibleDescription(told);
    }
    return m_scene;
}

void MapView::paintEvent(QPaintEvent*)
{
    ++m_repaints;
    QPainter painter(this);
    const MapFrame frame = this->frame();
    // A picture saved as SVG stays lines and text; the screen copies the cached scene.
    if (painter.paintEngine()->type() != QPaintEngine::Raster)
        return drawScene(painter, frame);
    painter.drawPixmap(0, 0, sceneLayer(frame));
}

// Serves both the cached scene and a vector picture. The order is the stacking: land and grid,
// frame, axis names and legend, then range rings below the markers, and the scale bar on top.
void MapView::drawScene(QPainter& painter, const MapFrame& frame)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const QRectF& area = frame.area;
    const Graticule graticule = PlaceGraticule(frame, metrics, rect());

    // On the screen the grid is cached with the land; a vector picture keeps it as lines.
    const bool vector = painter.paintEngine()->type() != QPaintEngine::Raster;
    // In a vector picture too the land is a pixmap; passing no graticule keeps the grid out of it,
    // so that drawGrid() can add it as lines.
    painter.drawPixmap(area.topLeft(), landLayer(frame, vector ? nullptr : &graticule));
    if (vector)
        drawGrid(painter, frame, graticule);
    painter.setPen(QPen(kFrameColour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    painter.setPen(kAxisText);
    for (const AxisLabel& label : graticule.labels)
        painter.drawText(label.baseline, label.text);
    drawLegend(painter);

    if (m_markers.empty()) {
        const QRectF plate = messageRect();
        painter.setPen(QPen(kFrameColour, 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(plate, 4, 4);
        painter.setPen(kAxisText);
        painter.drawText(plate, Qt::AlignCenter, WaitingText());
    } else {
        if (const Marker* ownShip = m_markers.ownShip())
            DrawRangeRings(painter, frame, font(), *ownShip);
        drawMarkers(painter, frame);
    }
    DrawScaleBar(painter, frame, font());
}

void MapView::wheelEvent(QWheelEvent* event)
{
    // One notch of a usual wheel is 120 units: one step zooms by 1.25, two by 1.5625. Being a
    // power, a step back undoes a step forward exactly, and the small deltas of a touchpad add up
    // to the same zoom.
    zoomBy(std::pow(1.25, event->angleDelta().y() / 120.0), event->position());
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A marker takes precedence over a cluster at the same point. The press also begins a possible
    // drag, whatever it hit.
    if (const Marker* marker = markerAt(event->position()))
        emit markerClicked(marker->key);
    else if (const MarkerCluster* cluster = clusterAt(event->position()))
        revealCluster(*cluster);
    m_dragFrom = event->position();
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = event->position();
    // The buttons are tested as well, so a release that never reached this widget does not leave
    // the map stuck to the pointer.
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        panBy(point - *m_dragFrom);
        // Moved along with the pointer, so that each event pans by its own step and not again by
        // the whole way since the press.
        m_dragFrom = point;
    }
    m_pointer = point;
    // Asked again after the pan: setView() has told the place under the previous pointer, and
    // m_pointer has moved since.
    if (!tellPointer(point))
        return;
    if (const Marker* marker = markerAt(point)) {
        QToolTip::showText(event->globalPosition().toPoint(), toolTipFor(*marker), this);
    } else if (const MarkerCluster* cluster = clusterAt(point)) {
        QToolTip::showText(event->globalPosition().toPoint(), ClusterToolTip(*cluster), this);
    } else {
        QToolTip::hideText();
    }
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}

void MapView::keyPressEvent(QKeyEvent* event)
{
    // Used as the anchor of the keyboard's zoom, so the place in the middle stays there.
    const QPointF centre = bounds().center();
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus is the shifted equals key; accepting both saves holding Shift.
    case Qt::Key_Equal:
        return zoomBy(kKeyZoom, centre);
    case Qt::Key_Minus:
        return zoomBy(1 / kKeyZoom, centre);
    case Qt::Key_Left:
        // The picture moves right, so the left key looks further west; the other arrows work
        // alike.
        return panBy({kKeyPan, 0});
    case Qt::Key_Right:
        return panBy({-kKeyPan, 0});
    case Qt::Key_Up:
        return panBy({0, kKeyPan});
    case Qt::Key_Down:
        return panBy({0, -kKeyPan});
    case Qt::Key_F:
        return fitMarkers();
    case Qt::Key_Home:
    case Qt::Key_0:
        return showWorld();
    }
    QWidget::keyPressEvent(event);
}

void MapView::leaveEvent(QEvent* event)
{
    // Forgotten, so that a later setView() from the keyboard or from code does not report a place
    // under a pointer that has left.
    m_pointer.reset();
    emit pointerPositionChanged({});
    emit pointerRangeChanged({});
    QWidget::leaveEvent(event);
}

void MapView::changeEvent(QEvent* event)
{
    // The copies hold text drawn in the old font, and nothing in their key would tell.
    if (event->type() == QEvent::FontChange)
        m_labelCopies.clear();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        changed();
    QWidget::changeEvent(event);
}

bool MapView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // A pinch reports its change since the last event as a fraction: 0.1 enlarges by 1.1,
            // -0.1 reduces to 0.9.
            zoomBy(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

// The most recent marker is read without a test below, so an empty set has to return first. An
// empty arrangement text is left out together with its separator.
QString DescribeMarkers(const MarkerSet& markers, const QString& arrangement)
{
    if (markers.empty())
        return MapView::tr("No markers");
    const Marker& last = markers.byRecency().back();
    QString count = markers.size() == 1 ? MapView::tr("1 marker")
                                        : MapView::tr("%1 markers").arg(markers.size());
    if (!arrangement.isEmpty())
        count += QStringLiteral("; ") + arrangement;
    return MapView::tr("%1; last: %2 at %3, %4")
        .arg(count, last.label, CoordinateText(last.latitude()), CoordinateText(last.longitude()));
}

// Latitude 59.5 and longitude -10.25 give 59°30.00′N 10°15.00′W.
QString PositionText(double latitude, double longitude)
{
    return AngleText(latitude, 'N', 'S') + ' ' + AngleText(longitude, 'E', 'W');
}
