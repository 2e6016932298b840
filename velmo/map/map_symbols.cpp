/*
 * Gives each category letter a shape and colour and paints symbols and ship hulls. DrawSymbol and
 * DrawHull paint directly; DrawSymbolCopy and DrawHullCopy paint through them once into a pixmap,
 * kept in the caller's map under all that affects its look, and afterwards only place that pixmap.
 */
#include "velmo/map/map_symbols.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>

namespace {

using Shape = CategorySymbol::Shape;

// Colours that stay apart for most kinds of colour vision.
const CategorySymbol kSymbols[] = {
    {Shape::Circle, QColor(0x33, 0x22, 0x88)},
    {Shape::Square, QColor(0x88, 0xcc, 0xee)},
    {Shape::Triangle, QColor(0x44, 0xaa, 0x99)},
    {Shape::Diamond, QColor(0x11, 0x77, 0x33)},
    {Shape::InvertedTriangle, QColor(0x99, 0x99, 0x33)},
    {Shape::Star, QColor(0xdd, 0xcc, 0x77)},
    {Shape::Circle, QColor(0xcc, 0x66, 0x77)},
    {Shape::Square, QColor(0x88, 0x22, 0x55)},
    {Shape::Triangle, QColor(0xaa, 0x44, 0x99)},
    {Shape::Diamond, QColor(0xee, 0x66, 0x77)},
    {Shape::Star, QColor(0x66, 0x66, 0x66)},
};
// SymbolFor uses a letter's position as the index into kSymbols, so a new letter needs a symbol at
// the same position.
static_assert(std::size(kSymbols) == std::size(kCategoryLetters));

// Corners run counter-clockwise from startDegrees, where 90 is up, as the sine is negated for y
// growing downwards. An inner radius above 0 puts a second corner between each two: a star of 5
// gets 10 points, 36 degrees apart, the odd ones on the inner radius.
QPolygonF Regular(const QPointF& centre, double radius, int corners, double startDegrees,
                  double inner = 0)
{
    QPolygonF polygon;
    const int points = inner > 0 ? 2 * corners : corners;
    for (int i = 0; i < points; ++i) {
        const double angle = (startDegrees + 360.0 * i / points) * std::numbers::pi / 180;
        const double r = inner > 0 && i % 2 == 1 ? inner : radius;
        polygon << centre + QPointF(r * std::cos(angle), -r * std::sin(angle));
    }
    return polygon;
}

}  // namespace

CategorySymbol SymbolFor(const QString& category)
{
    for (std::size_t i = 0; i < std::size(kCategoryLetters); ++i)
        if (category == QLatin1String(kCategoryLetters[i]))
            return kSymbols[i];
    // A category that matches no letter gets the last symbol.
    return kSymbols[std::size(kSymbols) - 1];
}

// Leaves its pen and brush set in the painter; a caller that needs its own must set them again.
void DrawSymbol(QPainter& painter, const CategorySymbol& symbol, const QPointF& centre,
                double radius)
{
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(symbol.colour);
    switch (symbol.shape) {
    case Shape::Circle:
        painter.drawEllipse(centre, radius, radius);
        break;
    case Shape::Square:
        painter.drawRect(
            QRectF(centre - QPointF(radius, radius) * 0.85, QSizeF(radius, radius) * 1.7));
        break;
    case Shape::Triangle:
        painter.drawPolygon(Regular(centre, radius * 1.15, 3, 90));
        break;
    case Shape::Diamond:
        painter.drawPolygon(Regular(centre, radius * 1.15, 4, 90));
        break;
    case Shape::InvertedTriangle:
        painter.drawPolygon(Regular(centre, radius * 1.15, 3, 270));
        break;
    case Shape::Star:
        painter.drawPolygon(Regular(centre, radius * 1.3, 5, 90, radius * 0.6));
        break;
    }
}

// The hull is laid out with its bow towards negative y, so angle 0 points up and, as QPainter
// turns clockwise, 90 points right. Saving and restoring keeps the turned coordinates from
// whatever is drawn next.
void DrawHull(QPainter& painter, const QColor& colour, const QPointF& centre, double radius,
              double angle)
{
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF{QPointF(0, -1.8 * radius), QPointF(radius, 1.2 * radius),
                                  QPointF(0, 0.7 * radius), QPointF(-radius, 1.2 * radius)});
    painter.restore();
}

namespace {

qreal PixelRatioOf(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1;
}

// The copy, drawn by draw around the centre of a square of 2 * half when it is new, then put
// around centre on the device's pixel grid, so that it is not resampled.
void DrawCopy(QPainter& painter, QPixmap& copy, const QPointF& centre, double half,
              const std::function<void(QPainter&, const QPointF&)>& draw)
{
    const qreal ratio = PixelRatioOf(painter);
    // A null pixmap marks an entry that the lookup in the caller's map has just created.
    if (copy.isNull()) {
        // Sized in device pixels: a half of 9 at ratio 1.5 gives 27 a side. With the ratio set on
        // the pixmap, draw can still work in logical units around (half, half).
        copy = QPixmap(QSize(int(2 * half * ratio), int(2 * half * ratio)));
        copy.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so it is cleared before anything is painted.
        copy.fill(Qt::transparent);
        QPainter drawing(&copy);
        drawing.setRenderHint(QPainter::Antialiasing);
        draw(drawing, QPointF(half, half));
    }
    // At ratio 1.5 a corner at 10.4 is device pixel 15.6, rounded to 16 and handed over as 16 /
    // 1.5.
    const QPointF corner = centre - QPointF(half, half);
    painter.drawPixmap(
        QPointF(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio),
        copy);
}

}  // namespace

void DrawSymbolCopy(QPainter& painter, SymbolCopies& copies, const CategorySymbol& symbol,
                    const QPointF& centre, double radius)
{
    // Room for the star and the outline around the radius.
    DrawCopy(painter,
             copies[{int(symbol.shape), symbol.colour.rgba(), radius, PixelRatioOf(painter)}],
             centre, std::ceil(radius * 1.3 + 2), [&](QPainter& drawing, const QPointF& middle) {
                 DrawSymbol(drawing, symbol, middle, radius);
             });
}

void DrawHullCopy(QPainter& painter, HullCopies& copies, const QColor& colour,
                  const QPointF& centre, double radius, double angle)
{
    constexpr int kSteps = int(360 / kHullAngleStep);
    // Rounds to the nearest step and wraps into 0 to kSteps - 1, so that equal directions share a
    // copy. If a step were 5 degrees, -10 would give -2, then 70, drawn at 350; 358 would round to
    // 72 and wrap to 0. The second addition is needed because % keeps a negative sign.
    const int step = (int(std::lround(angle / kHullAngleStep)) % kSteps + kSteps) % kSteps;
    // Room for the bow, 1.8 radii ahead, and the outline.
    DrawCopy(painter, copies[{colour.rgba(), radius, PixelRatioOf(painter), step}], centre,
             std::ceil(radius * 1.8 + 2), [&](QPainter& drawing, const QPointF& middle) {
                 // Drawn at the step's angle, not the one asked for, since the copy serves every
                 // angle that rounds to this step.
                 DrawHull(drawing, colour, middle, radius, step * kHullAngleStep);
             });
}
