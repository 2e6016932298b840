/*
 * Shows the most recent positions on a world map and keeps a spoken description of them up to
 * date. addPosition and setShoreAtlas change the state and ask for a repaint; paintEvent then
 * works out the frame from the widget's size and font and paints from the bottom up: land, grid,
 * border, labels, and last the positions or a waiting message. The land is kept as a pixmap
 * between repaints, since it changes only with the area, the pixel ratio or the atlas.
 */
#include "velmo/map_view.h"

#include "velmo/map_graticule.h"
#include "velmo/shore_atlas.h"
#include "velmo/shore_drawing.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kTropic = 23.4367;
constexpr double kPolarCircle = 66.5633;

const QColor kFrameColour(0x7d, 0x98, 0xb3);
const QColor kGrid(0x4f, 0x6d, 0x8c, 60);
const QColor kReference(0x4f, 0x6d, 0x8c);
const QColor kAxisText(0x4a, 0x5a, 0x6a);
const QColor kPosition(0xc6, 0x28, 0x28);
const QColor kLatest(0xef, 0x6c, 0x00);

QString coordinateText(double value)
{
    return QString::number(value, 'f', 5);
}

// Text with a light halo stays readable over grid lines, land and other positions.
void drawHaloText(QPainter& painter, const QPointF& baseline, const QString& text, const QColor& colour)
{
    // Drawn as a path because plain text cannot be stroked; the fill must follow the stroke, which
    // would otherwise cover the letters.
    QPainterPath path;
    path.addText(baseline, painter.font(), text);
    painter.strokePath(path, QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, colour);
}

void drawGrid(QPainter& painter, const MapFrame& frame, const Graticule& graticule)
{
    const QRectF& area = frame.area;
    painter.setPen(QPen(kGrid, 1));
    for (const double longitude : graticule.longitudes) {
        // A meridian has the same x at every latitude, so the 0 is arbitrary.
        const double x = frame.toPixel(0, longitude).x();
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (const double latitude : graticule.latitudes) {
        const double y = frame.toPixel(latitude, 0).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
}

void drawReferenceLines(QPainter& painter, const MapFrame& frame)
{
    const QRectF& area = frame.area;
    painter.setPen(QPen(kReference, 1.2));
    const QPointF centre = frame.toPixel(0, 0);
    painter.drawLine(QPointF(area.left(), centre.y()), QPointF(area.right(), centre.y()));
    painter.drawLine(QPointF(centre.x(), area.top()), QPointF(centre.x(), area.bottom()));

    struct Parallel {
        double latitude;
        const char* name;
    };
    const Parallel parallels[] = {{kPolarCircle, "Arctic Circle"},
                                  {kTropic, "Tropic of Cancer"},
                                  {-kTropic, "Tropic of Capricorn"},
                                  {-kPolarCircle, "Antarctic Circle"}};
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    // The small font stays set on the painter when this returns; paintEvent undoes it with save
    // and restore.
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    for (const Parallel& parallel : parallels) {
        const double y = frame.toPixel(parallel.latitude, 0).y();
        painter.setPen(QPen(kReference, 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        const QString name = QString::fromLatin1(parallel.name);
        drawHaloText(painter, QPointF(area.right() - metrics.horizontalAdvance(name) - 4, y - 3), name, kReference);
    }
}

// A plate hides what lies under it: no line runs through its text.
QRectF messagePlate(const QRectF& area, const QFontMetricsF& metrics, const QString& text)
{
    // Leaves one line height free on either side of the text and half of one above and below.
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * metrics.height(), 2 * metrics.height());
    return {area.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

QString waitingText()
{
    return MapView::tr("Waiting for positions");
}

}  // namespace

// A capacity below 1 becomes 1; with 0, addPosition would pop from an empty queue.
MapView::MapView(int capacity, QWidget* parent) : QWidget(parent), m_capacity(qMax(1, capacity))
{
    setAccessibleName(tr("Map of received positions"));
    setAccessibleDescription(DescribePositions(m_positions));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MapView::setShoreAtlas(ShoreAtlas* atlas)
{
    // Only the pointer is kept, so the atlas has to outlive the view or be replaced first.
    // Emptying m_land makes landLayer draw anew although area and ratio are the same.
    m_atlas = atlas;
    m_land = {};
    update();
}

void MapView::addPosition(const PlottedPosition& position)
{
    // Making room before the push keeps the queue from ever exceeding the capacity.
    if (int(m_positions.size()) == m_capacity)
        m_positions.pop_front();
    m_positions.push_back(position);
    setAccessibleDescription(DescribePositions(m_positions));
    update();
}

MapFrame MapView::frame() const
{
    // The margins depend on the font, so a change of font moves the map too. Top and right keep a
    // fixed 8 pixels.
    const AxisMargins margins = MarginsFor(QFontMetricsF(font()));
    return WorldFrame(QRectF(rect()).adjusted(margins.left, 8, -8, -margins.bottom));
}

QRectF MapView::messageRect() const
{
    // An empty rectangle tells the caller that no message is shown.
    if (!m_positions.empty())
        return {};
    return messagePlate(frame().area, QFontMetricsF(font()), waitingText());
}

QSize MapView::sizeHint() const
{
    return {700, 360};
}

QSize MapView::minimumSizeHint() const
{
    return {360, 200};
}

const QPixmap& MapView::landLayer(const MapFrame& frame)
{
    const qreal ratio = devicePixelRatioF();
    // Area and ratio together are the key of the kept pixmap: moving to a screen with another
    // pixel density needs a new one even when the size is the same.
    if (!m_land.isNull() && m_landArea == frame.area && m_landRatio == ratio)
        return m_land;
    m_landArea = frame.area;
    m_landRatio = ratio;
    // The pixmap is sized in device pixels: an area of 600 by 300 at ratio 2 takes 1200 by 600.
    // Setting the ratio on it lets the painter below go on working in widget units.
    m_land = QPixmap((frame.area.size() * ratio).toSize());
    m_land.setDevicePixelRatio(ratio);
    m_land.fill(kWaterColour);
    // The resolution is chosen by device pixels per degree, so a denser screen can get finer
    // shores. Without an atlas or its shorelines the layer stays plain water.
    if (const Shorelines* shorelines = m_atlas ? m_atlas->at(ResolutionFor(frame.pixelsPerDegree() * ratio)) : nullptr) {
        QPainter painter(&m_land);
        painter.setRenderHint(QPainter::Antialiasing);
        // The transform yields widget coordinates, while the pixmap begins at the area's corner;
        // paintEvent puts it back there.
        painter.translate(-frame.area.topLeft());
        DrawShorelines(painter, *shorelines, frame.degreesToPixels());
    }
    return m_land;
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const MapFrame frame = this->frame();
    const QRectF& area = frame.area;
    const Graticule graticule = PlaceGraticule(frame, metrics, rect());

    painter.drawPixmap(area.topLeft(), landLayer(frame));
    // Grid and parallels are clipped to the map, but the border and axis labels that follow are
    // not. The restore lifts the clip and also brings back the font that drawReferenceLines made
    // smaller.
    painter.save();
    painter.setClipRect(area);
    drawGrid(painter, frame, graticule);
    drawReferenceLines(painter, frame);
    painter.restore();
    painter.setPen(QPen(kFrameColour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    painter.setPen(kAxisText);
    for (const AxisLabel& label : graticule.labels)
        painter.drawText(label.baseline, label.text);

    if (m_positions.empty()) {
        // The same rectangle that messageRect() reports to callers, so what they are told and what
        // is painted agree.
        const QRectF plate = messageRect();
        painter.setPen(QPen(kFrameColour, 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(plate, 4, 4);
        painter.setPen(kAxisText);
        painter.drawText(plate, Qt::AlignCenter, waitingText());
        return;
    }
    painter.setClipRect(area);
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const PlottedPosition& position = m_positions[i];
        // The newest position is last in the queue, so it is painted on top of the others, larger
        // and in its own colour.
        const bool latest = i + 1 == m_positions.size();
        const QPointF point = frame.toPixel(position.latitude, position.longitude);
        const double radius = latest ? 5 : 3.5;
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(latest ? kLatest : kPosition);
        painter.drawEllipse(point, radius, radius);
        // The label starts 4 pixels right of the dot; lowering the baseline by half the capital
        // height centres it on the dot.
        drawHaloText(painter, point + QPointF(radius + 4, metrics.capHeight() / 2), position.label,
                     latest ? kLatest.darker(130) : kPosition.darker(130));
    }
}

QString DescribePositions(const std::deque<PlottedPosition>& positions)
{
    if (positions.empty())
        return MapView::tr("No positions");
    const PlottedPosition& last = positions.back();
    const QString count = positions.size() == 1 ? MapView::tr("1 position")
                                                : MapView::tr("%1 positions").arg(positions.size());
    // All four texts go into one arg() call, which replaces the markers in a single pass: a label
    // that itself contains "%3" is shown as it is.
    return MapView::tr("%1; last: %2 at %3, %4")
        .arg(count, last.label, coordinateText(last.latitude), coordinateText(last.longitude));
}
