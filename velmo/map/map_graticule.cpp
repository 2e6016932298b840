#include "velmo/map/map_graticule.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps that a chart uses, in minutes of arc: whole minutes to a quarter of the world.
constexpr int kStepsMinutes[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 2700, 5400};
constexpr double kGap = 5;  // between a label and the map, and between two labels

QString AngleText(double degrees, double stepMinutes, char positive, char negative)
{
    const long long minutes = std::llround(std::abs(degrees) * 60);
    QString text = QString::number(minutes / 60) + QChar(0x00b0);
    if (stepMinutes < 60)
        text += QStringLiteral("%1′").arg(minutes % 60, 2, 10, QChar('0'));
    if (minutes != 0)
        text += QChar(degrees > 0 ? positive : negative);
    return text;
}

// The lines k * step inside [from, to].
std::vector<double> LinesBetween(double from, double to, int stepMinutes)
{
    std::vector<double> lines;
    const double step = stepMinutes / 60.0;
    for (long long k = std::llround(std::ceil(from / step - 1e-9)); k * step <= to + 1e-9; ++k)
        lines.push_back(double(k) * stepMinutes / 60.0);
    return lines;
}

std::vector<double> EdgesFirst(const std::vector<double>& lines)
{
    if (lines.size() <= 2)
        return lines;
    std::vector<double> ordered{lines.front(), lines.back()};
    ordered.insert(ordered.end(), lines.begin() + 1, lines.end() - 1);
    return ordered;
}

QRectF ClampedInto(QRectF rect, double low, double high, Qt::Orientation orientation)
{
    if (orientation == Qt::Vertical) {
        rect.moveTop(std::clamp(rect.top(), low, std::max(low, high - rect.height())));
    } else {
        rect.moveLeft(std::clamp(rect.left(), low, std::max(low, high - rect.width())));
    }
    return rect;
}

}  // namespace

QString LatitudeText(double degrees, double stepMinutes)
{
    return AngleText(degrees, stepMinutes, 'N', 'S');
}

QString LongitudeText(double degrees, double stepMinutes)
{
    return AngleText(degrees, stepMinutes, 'E', 'W');
}

AxisMargins MarginsFor(const QFontMetricsF& metrics)
{
    return {metrics.horizontalAdvance(QStringLiteral("00°00′N")) + 2 * kGap,
            metrics.height() + 2 * kGap};
}

Graticule PlaceGraticule(const MapFrame& frame, const QFontMetricsF& metrics, const QRectF& widget)
{
    Graticule graticule;
    const double pixelsPerDegree = frame.pixelsPerDegree();
    if (!(pixelsPerDegree > 0))
        return graticule;
    // The smallest step whose lines leave room for a longitude label and a gap
    // between them, and for two lines of text between latitudes.
    int step = kStepsMinutes[std::size(kStepsMinutes) - 1];
    for (const int candidate : kStepsMinutes) {
        const QString widest = LongitudeText(-179 - (candidate < 60 ? 59 / 60.0 : 0), candidate);
        const double needed =
            std::max(metrics.horizontalAdvance(widest) + 3 * kGap, 2 * metrics.height());
        if (candidate / 60.0 * pixelsPerDegree >= needed) {
            step = candidate;
            break;
        }
    }
    graticule.stepMinutes = step;
    graticule.latitudes = LinesBetween(frame.south, frame.north, step);
    graticule.longitudes = LinesBetween(frame.west, frame.east, step);

    const QRectF& area = frame.area;
    const auto place = [&](const QString& text, QRectF rect) {
        const QRectF spaced = rect.adjusted(-kGap / 2, -kGap / 2, kGap / 2, kGap / 2);
        if (!widget.contains(rect) || spaced.intersects(area))
            return;
        for (const AxisLabel& placed : graticule.labels)
            if (placed.rect.intersects(spaced))
                return;
        graticule.labels.push_back(
            {text, rect, QPointF(rect.left(), rect.top() + metrics.ascent())});
    };
    // The lines at the frame's edges are labelled first: the corners name the map's extent.
    for (const double latitude : EdgesFirst(graticule.latitudes)) {
        const QString text = LatitudeText(latitude, step);
        const double width = metrics.horizontalAdvance(text), y = frame.toPixel(latitude, 0).y();
        const QRectF rect(area.left() - kGap - width, y - metrics.height() / 2, width,
                          metrics.height());
        place(text, ClampedInto(rect, area.top(), area.bottom(), Qt::Vertical));
    }
    for (const double longitude : EdgesFirst(graticule.longitudes)) {
        const QString text = LongitudeText(longitude, step);
        const double width = metrics.horizontalAdvance(text), x = frame.toPixel(0, longitude).x();
        const QRectF rect(x - width / 2, area.bottom() + kGap, width, metrics.height());
        place(text, ClampedInto(rect, area.left(), area.right(), Qt::Horizontal));
    }
    return graticule;
}
