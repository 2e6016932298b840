#include "velmo/map/map_measures.h"

#include "velmo/map/map_layers.h"
#include "velmo/map/range_measure.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBarText(0x26, 0x32, 0x38);
const QColor kPlate(255, 255, 255, 200);
const QColor kRingColour(0x8a, 0x3f, 0x9e, 190);
constexpr int kRingSteps = 180;  // two degrees of bearing a step: no corner shows

QString Tr(const char* text)
{
    return QCoreApplication::translate("MapMeasures", text);
}

// The scale bar's geometry, in one place for its box and its drawing.
struct ScaleBarLayout {
    ScaleBar bar;
    QString milesText, metresText;
    QRectF box;
    double padding, row;
};

std::optional<ScaleBarLayout> LayOutScaleBar(const MapFrame& frame, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double padding = metrics.height() / 3;
    // A bar as long as a dozen lines are high fits a label beside it also on a narrow map.
    const std::optional<ScaleBar> bar =
        ScaleBarFor(frame, std::min(frame.area.width() / 5, 12 * metrics.height()));
    if (!bar)
        return std::nullopt;
    ScaleBarLayout layout{*bar, {}, {}, {}, padding, metrics.height()};
    layout.milesText = RoundMilesText(layout.bar.miles);
    layout.metresText = RoundMetresText(layout.bar.metres);
    const double width =
        std::max(layout.bar.milesPixels + metrics.horizontalAdvance(layout.milesText),
                 layout.bar.metresPixels + metrics.horizontalAdvance(layout.metresText))
        + 4 * padding;
    const double height = 2 * layout.row + 2 * padding;
    layout.box = QRectF(frame.area.left() + 8, frame.area.bottom() - 8 - height, width, height);
    return layout;
}

void DrawBar(QPainter& painter, const QPointF& start, double length, double tick,
             const QString& text, double gap, double ascent)
{
    painter.drawLine(start, start + QPointF(length, 0));
    painter.drawLine(start - QPointF(0, tick), start + QPointF(0, tick));
    painter.drawLine(start + QPointF(length, -tick), start + QPointF(length, tick));
    painter.drawText(start + QPointF(length + gap, ascent / 2 - 1), text);
}

// The ring as a line through the places at its range on every bearing, x longitude and y
// latitude, the longitudes kept continuous from the first: a ring across the 180th meridian
// does not cross the whole map, and one round a pole spans a whole turn of longitude.
QPolygonF RingLine(const Marker& centre, double range)
{
    QPolygonF line;
    for (int step = 0; step <= kRingSteps; ++step) {
        QPointF place = DestinationPoint(centre.latitude(), centre.longitude(),
                                         step * 360.0 / kRingSteps, range);
        if (!line.isEmpty())
            place.rx() += 360 * std::round((line.back().x() - place.x()) / 360);
        line << place;
    }
    return line;
}

// The ring drawn where its longitudes, or those a turn east or west, meet the map's.
void DrawRing(QPainter& painter, const MapFrame& frame, const QPolygonF& line)
{
    const QTransform toPixels = frame.degreesToPixels();
    const QRectF extent = line.boundingRect();
    for (const double turn : {-360, 0, 360})
        if (extent.right() + turn >= frame.west && extent.left() + turn <= frame.east)
            painter.drawPolyline(toPixels.map(line.translated(turn, 0)));
}

struct RingLabel {
    QRectF box;
    QString text;
};

// Each ring named where it meets the own ship's meridian or parallel, else half-way between,
// the first of those places where its name lies inside the view, clear of the scale bar and of
// the names placed before it; a ring with no such place is left unnamed.
std::vector<RingLabel> PlaceRingLabels(const MapFrame& frame, const QFont& font,
                                       const Marker& ownShip, const RangeRings& rings)
{
    const QFontMetricsF metrics(font);
    const QRectF inside = frame.area.adjusted(2, 2, -2, -2);
    std::vector<QRectF> taken{ScaleBarBox(frame, font)};
    std::vector<RingLabel> labels;
    for (int ring = 1; ring <= rings.count; ++ring) {
        const double range = ring * rings.spacing;
        const QString text = RoundMilesText(range);
        const QSizeF size(metrics.horizontalAdvance(text) + 4, metrics.height());
        for (const double bearing : {0, 180, 90, 270, 45, 135, 225, 315}) {
            const QPointF place =
                DestinationPoint(ownShip.latitude(), ownShip.longitude(), bearing, range);
            const QRectF box(frame.toPixel(place.y(), place.x())
                                 - QPointF(size.width() / 2, size.height() / 2),
                             size);
            if (inside.contains(box)
                && std::none_of(taken.begin(), taken.end(),
                                [&](const QRectF& other) { return other.intersects(box); })) {
                taken.push_back(box);
                labels.push_back({box, text});
                break;
            }
        }
    }
    return labels;
}

}  // namespace

QRectF ScaleBarBox(const MapFrame& frame, const QFont& font)
{
    const std::optional<ScaleBarLayout> layout = LayOutScaleBar(frame, font);
    return layout ? layout->box : QRectF();
}

void DrawScaleBar(QPainter& painter, const MapFrame& frame, const QFont& font)
{
    const std::optional<ScaleBarLayout> laidOut = LayOutScaleBar(frame, font);
    if (!laidOut)
        return;
    const ScaleBarLayout& layout = *laidOut;
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPlate);
    painter.drawRoundedRect(layout.box, 3, 3);
    painter.setPen(QPen(kBarText, 1.5));
    const double left = layout.box.left() + layout.padding;
    const double top = layout.box.top() + layout.padding + layout.row / 2;
    const double tick = layout.row / 4;
    DrawBar(painter, {left, top}, layout.bar.milesPixels, tick, layout.milesText, layout.padding,
            metrics.ascent());
    DrawBar(painter, {left, top + layout.row}, layout.bar.metresPixels, tick, layout.metresText,
            layout.padding, metrics.ascent());
    painter.restore();
}

void DrawRangeRings(QPainter& painter, const MapFrame& frame, const QFont& font,
                    const Marker& ownShip)
{
    const RangeRings rings = RangeRingsFor(frame, ownShip.latitude(), ownShip.longitude());
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setClipRect(frame.area);
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRingColour, 1));
    for (int ring = 1; ring <= rings.count; ++ring)
        DrawRing(painter, frame, RingLine(ownShip, ring * rings.spacing));
    for (const RingLabel& label : PlaceRingLabels(frame, font, ownShip, rings))
        DrawHaloText(painter, QPointF(label.box.left() + 2, label.box.top() + metrics.ascent()),
                     label.text, kRingColour.darker(140));
    painter.restore();
}

std::vector<QRectF> MeasureBoxes(const MapFrame& frame, const QFont& font, const Marker* ownShip)
{
    std::vector<QRectF> boxes{ScaleBarBox(frame, font)};
    if (ownShip) {
        const RangeRings rings = RangeRingsFor(frame, ownShip->latitude(), ownShip->longitude());
        for (const RingLabel& label : PlaceRingLabels(frame, font, *ownShip, rings))
            boxes.push_back(label.box);
    }
    return boxes;
}

QString DescribeMeasures(const MapFrame& frame, const QFont& font, const Marker* ownShip)
{
    const std::optional<ScaleBarLayout> laidOut = LayOutScaleBar(frame, font);
    if (!laidOut)
        return {};
    const ScaleBarLayout& layout = *laidOut;
    const int latitude = int(std::lround(std::abs(layout.bar.latitude)));
    QString text = Tr("scale bar %1, %2 at %3°%4")
                       .arg(layout.milesText, layout.metresText)
                       .arg(latitude)
                       .arg(latitude == 0             ? QString()
                            : layout.bar.latitude > 0 ? Tr("N")
                                                      : Tr("S"));
    if (!ownShip)
        return text;
    const RangeRings rings = RangeRingsFor(frame, ownShip->latitude(), ownShip->longitude());
    if (rings.count > 0)
        text += Tr("; range rings every %1 round %2")
                    .arg(RoundMilesText(rings.spacing), ownShip->label);
    return text;
}

QString RangeFromOwnShipText(const Marker* ownShip, double latitude, double longitude)
{
    if (!ownShip)
        return {};
    const RangeBearing fromOwn =
        RangeAndBearing(ownShip->latitude(), ownShip->longitude(), latitude, longitude);
    return Tr("%1, %2 from own ship").arg(RangeText(fromOwn.range), BearingText(fromOwn.bearing));
}
