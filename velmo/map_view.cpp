#include "velmo/map_view.h"

#include "velmo/map_projection.h"

#include <QPainter>
#include <QPainterPath>

#include <cstdlib>

namespace {

constexpr double kTropic = 23.4367;
constexpr double kPolarCircle = 66.5633;
constexpr int kGridStep = 30;

const QColor kOcean(0xe3, 0xee, 0xf8);
const QColor kFrame(0x7d, 0x98, 0xb3);
const QColor kGrid(0xbf, 0xd0, 0xe1);
const QColor kReference(0x4f, 0x6d, 0x8c);
const QColor kAxisText(0x4a, 0x5a, 0x6a);
const QColor kPosition(0xc6, 0x28, 0x28);
const QColor kLatest(0xef, 0x6c, 0x00);

QString latitudeText(int degrees)
{
    if (degrees == 0)
        return QStringLiteral("0°");
    return QStringLiteral("%1°%2").arg(std::abs(degrees)).arg(degrees > 0 ? 'N' : 'S');
}

QString longitudeText(int degrees)
{
    if (degrees == 0)
        return QStringLiteral("0°");
    return QStringLiteral("%1°%2").arg(std::abs(degrees)).arg(degrees > 0 ? 'E' : 'W');
}

QString coordinateText(double value)
{
    return QString::number(value, 'f', 5);
}

// Text with a light halo stays readable over grid lines and other positions.
void drawHaloText(QPainter& painter, const QPointF& baseline, const QString& text, const QColor& colour)
{
    QPainterPath path;
    path.addText(baseline, painter.font(), text);
    painter.strokePath(path, QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, colour);
}

void drawGrid(QPainter& painter, const QRectF& area)
{
    painter.setPen(QPen(kGrid, 1));
    for (int longitude = -180 + kGridStep; longitude < 180; longitude += kGridStep) {
        const double x = ProjectPosition(area, 0, longitude).x();
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (int latitude = -90 + kGridStep; latitude < 90; latitude += kGridStep) {
        const double y = ProjectPosition(area, latitude, 0).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
}

void drawReferenceLines(QPainter& painter, const QRectF& area)
{
    painter.setPen(QPen(kReference, 1.5));
    const QPointF centre = ProjectPosition(area, 0, 0);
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
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    for (const Parallel& parallel : parallels) {
        const double y = ProjectPosition(area, parallel.latitude, 0).y();
        painter.setPen(QPen(kReference, 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        const QString name = QString::fromLatin1(parallel.name);
        painter.setPen(kReference);
        painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(name) - 4, y - 3), name);
    }
}

void drawAxisLabels(QPainter& painter, const QRectF& area)
{
    const QFontMetricsF metrics(painter.font());
    painter.setPen(kAxisText);
    for (int latitude = -90; latitude <= 90; latitude += kGridStep) {
        const QString text = latitudeText(latitude);
        const double y = ProjectPosition(area, latitude, 0).y();
        painter.drawText(QPointF(area.left() - metrics.horizontalAdvance(text) - 5,
                                 y + metrics.capHeight() / 2),
                         text);
    }
    for (int longitude = -180; longitude <= 180; longitude += 2 * kGridStep) {
        const QString text = longitudeText(longitude);
        const double x = ProjectPosition(area, 0, longitude).x();
        painter.drawText(QPointF(x - metrics.horizontalAdvance(text) / 2, area.bottom() + metrics.ascent() + 3),
                         text);
    }
}

}  // namespace

MapView::MapView(int capacity, QWidget* parent) : QWidget(parent), m_capacity(qMax(1, capacity))
{
    setAccessibleName(tr("Map of received positions"));
    setAccessibleDescription(DescribePositions(m_positions));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MapView::addPosition(const PlottedPosition& position)
{
    if (int(m_positions.size()) == m_capacity)
        m_positions.pop_front();
    m_positions.push_back(position);
    setAccessibleDescription(DescribePositions(m_positions));
    update();
}

QSize MapView::sizeHint() const
{
    return {700, 330};
}

QSize MapView::minimumSizeHint() const
{
    return {360, 180};
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    // Room for the axis labels: "90°N" at the left, "180°E" below.
    const QRectF bounds = QRectF(rect()).adjusted(metrics.horizontalAdvance(QStringLiteral("90°N")) + 10, 8,
                                                  -metrics.horizontalAdvance(QStringLiteral("180°")) / 2 - 8,
                                                  -metrics.height() - 8);
    const QRectF area = MapArea(bounds);

    painter.fillRect(area, kOcean);
    drawGrid(painter, area);
    drawReferenceLines(painter, area);
    painter.setFont(font());
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    drawAxisLabels(painter, area);

    if (m_positions.empty()) {
        painter.setPen(kAxisText);
        painter.drawText(area, Qt::AlignCenter, tr("Waiting for positions"));
        return;
    }
    painter.setClipRect(area);
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const PlottedPosition& position = m_positions[i];
        const bool latest = i + 1 == m_positions.size();
        const QPointF point = ProjectPosition(area, position.latitude, position.longitude);
        const double radius = latest ? 5 : 3.5;
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(latest ? kLatest : kPosition);
        painter.drawEllipse(point, radius, radius);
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
    return MapView::tr("%1; last: %2 at %3, %4")
        .arg(count, last.label, coordinateText(last.latitude), coordinateText(last.longitude));
}
