#include "velmo/map/map_graticule.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps that a chart uses, in hundredths of a minute of arc: a hundredth, about 19 m, for the
// deepest zoom into a harbour, to a quarter of the world.
constexpr int kStepsHundredths[] = {1,     2,     5,     10,     20,     50,    100,
                                    200,   500,   1000,  1500,   3000,   6000,  12000,
                                    30000, 60000, 90000, 180000, 270000, 540000};
constexpr double kHundredthsPerDegree = 6000;
constexpr double kGap = 5;  // between a label and the map, and between two labels

QString AngleText(double degrees, double stepMinutes, char positive, char negative)
{
    const long long hundredths = std::llround(std::abs(degrees) * kHundredthsPerDegree);
    QString text = QString::number(hundredths / 6000) + QChar(0x00b0);
    // As many decimals of the minute as the step has.
    const int decimals = stepMinutes < 0.1 ? 2 : stepMinutes < 1 ? 1 : 0;
    if (stepMinutes < 60)
        text += QStringLiteral("%1′").arg(
            hundredths % 6000 / 100.0, decimals > 0 ? 3 + decimals : 2, 'f', decimals, QChar('0'));
    if (hundredths != 0)
        text += QChar(degrees > 0 ? positive : negative);
    return text;
}

// The lines k * step inside [from, to].
std::vector<double> LinesBetween(double from, double to, int stepHundredths)
{
    std::vector<double> lines;
    const double step = stepHundredths / kHundredthsPerDegree;
    for (long long k = std::llround(std::ceil(from / step - 1e-9)); k * step <= to + 1e-9; ++k)
        lines.push_back(double(k) * stepHundredths / kHundredthsPerDegree);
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
    return {metrics.horizontalAdvance(QStringLiteral("00°00.00′N")) + 2 * kGap,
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
    int step = kStepsHundredths[std::size(kStepsHundredths) - 1];
    for (const int candidate : kStepsHundredths) {
        const double minutes = candidate / 100.0;
        const QString widest = LongitudeText(-179 - (minutes < 60 ? 59.99 / 60 : 0), minutes);
        const double needed =
            std::max(metrics.horizontalAdvance(widest) + 3 * kGap, 2 * metrics.height());
        if (candidate / kHundredthsPerDegree * pixelsPerDegree >= needed) {
            step = candidate;
            break;
        }
    }
    graticule.stepMinutes = step / 100.0;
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
        const QString text = LatitudeText(latitude, graticule.stepMinutes);
        const double width = metrics.horizontalAdvance(text), y = frame.toPixel(latitude, 0).y();
        const QRectF rect(area.left() - kGap - width, y - metrics.height() / 2, width,
                          metrics.height());
        place(text, ClampedInto(rect, area.top(), area.bottom(), Qt::Vertical));
    }
    for (const double longitude : EdgesFirst(graticule.longitudes)) {
        const QString text = LongitudeText(longitude, graticule.stepMinutes);
        const double width = metrics.horizontalAdvance(text), x = frame.toPixel(0, longitude).x();
        const QRectF rect(x - width / 2, area.bottom() + kGap, width, metrics.height());
        place(text, ClampedInto(rect, area.left(), area.right(), Qt::Horizontal));
    }
    return graticule;
}
