#pragma once
// A symbol for each of the eleven category letters of a position frame: a shape and
// a colour, told apart by shape alone too, for eyes that do not tell the colours.

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>

#include <map>
#include <tuple>

class QPainter;

struct CategorySymbol {
    enum class Shape { Circle, Square, Triangle, Diamond, InvertedTriangle, Star };
    Shape shape;
    QColor colour;
};

// The letters in the legend's order.
inline constexpr const char* kCategoryLetters[] = {"A", "B", "E", "G", "T", "M",
                                                   "S", "C", "H", "L", "_"};

CategorySymbol SymbolFor(const QString& category);

// radius: half the symbol's size; the symbol is outlined in white.
void DrawSymbol(QPainter& painter, const CategorySymbol& symbol, const QPointF& centre,
                double radius);
// A target that heads somewhere: a pointed hull in its category's colour, its bow turned to
// angle, degrees clockwise from the map's up.
void DrawHull(QPainter& painter, const QColor& colour, const QPointF& centre, double radius,
              double angle);
// The same as DrawSymbol, drawn once into a picture of the device's pixel ratio, kept in copies,
// and copied from it afterwards: thousands of markers cost thousands of copies, not of outlines.
using SymbolCopies = std::map<std::tuple<int, QRgb, double, qreal>, QPixmap>;
void DrawSymbolCopy(QPainter& painter, SymbolCopies& copies, const CategorySymbol& symbol,
                    const QPointF& centre, double radius);
// The same as DrawHull, copied as DrawSymbolCopy copies: its outline was most of a repaint of
// 10,000 targets that head somewhere. The angle is taken to its nearest step, a third of a pixel
// at the bow of a hull of radius 6.
inline constexpr double kHullAngleStep = 3;
using HullCopies = std::map<std::tuple<QRgb, double, qreal, int>, QPixmap>;
void DrawHullCopy(QPainter& painter, HullCopies& copies, const QColor& colour,
                  const QPointF& centre, double radius, double angle);
