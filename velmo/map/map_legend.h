#pragma once
// The map's legend in words: a symbol and its name for each category that a marker on the map
// has, and the own ship's when the map holds one; as many lines as the map's width needs, a name
// too long for a line elided; and the same in words for a screen reader.

#include "velmo/map/category_names.h"
#include "velmo/map/map_markers.h"
#include "velmo/map/map_symbols.h"

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class QFontMetricsF;
class QPainter;

struct LegendEntry {
    static constexpr int kOwnShip = -1;
    int category;  // its index in kCategoryLetters, or kOwnShip
    QString name;
    bool operator==(const LegendEntry&) const = default;
};

struct PlacedLegendEntry {
    LegendEntry entry;
    QPointF symbol;    // the symbol's centre
    QPointF baseline;  // of its name
    QString text;      // its name, elided when the line is too short for it
};

struct LegendLayout {
    std::vector<PlacedLegendEntry> entries;
    double height = 0;    // of all its lines; one line at least
    double lineEnd = 0;   // where its last line's last entry ends
    double lastLine = 0;  // the middle of its last line
};

// The entries flowed into lines of width from x 0, the first line's top at y 0. radius: a
// category symbol's.
LegendLayout PlaceLegend(const std::vector<LegendEntry>& entries, const QFontMetricsF& metrics,
                         double width, double radius);
void DrawLegend(QPainter& painter, const LegendLayout& layout, const QPointF& topLeft,
                double radius, const QColor& text);
// "; legend: own ship (two rings), Cargo (square)"; empty without entries.
QString DescribeLegend(const std::vector<LegendEntry>& entries);

// The categories of a map: each marker's symbol by its category's letter, and the legend of what
// the map holds, kept until the markers, the names, the width or the font change.
class MapLegend {
public:
    void setNames(const CategoryNames& names);
    void markersChanged() { m_entries.reset(); }
    // The index in kCategoryLetters of a marker's category.
    int indexOf(const QString& category);
    CategorySymbol symbolOf(const QString& category);
    // The own ship first, then the categories of the other markers in the letters' order.
    const std::vector<LegendEntry>& entries(const MarkerSet& markers);
    const LegendLayout& layout(const MarkerSet& markers, const QFont& font, double width,
                               double radius);

private:
    CategoryNames m_names;
    QHash<QString, int> m_indexOf;
    std::optional<std::vector<LegendEntry>> m_entries;
    std::optional<LegendLayout> m_layout;
    std::vector<LegendEntry> m_laidOut;
    QFont m_font;
    double m_width = 0;
};
