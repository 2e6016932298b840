/*
 * Turns the categories of the markers on a map into legend entries, places them in lines, and
 * paints or describes them. MapLegend maps each category to an index in kCategoryLetters, collects
 * the distinct indices as entries and has PlaceLegend flow them; DrawLegend then paints the
 * layout, and DescribeLegend puts entries into words. MapLegend caches indices, entries and
 * layout, so setNames() or markersChanged() has to be called before a change in names or markers
 * can show.
 */
#include "velmo/map/map_legend.h"

#include "velmo/map/own_ship.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <set>

namespace {

constexpr double kSymbolGap = 4;  // between a symbol and its name
constexpr double kEntryGap = 12;  // between an entry and the next

QString ShapeName(CategorySymbol::Shape shape)
{
    switch (shape) {
    case CategorySymbol::Shape::Circle:
        return QStringLiteral("circle");
    case CategorySymbol::Shape::Square:
        return QStringLiteral("square");
    case CategorySymbol::Shape::Triangle:
        return QStringLiteral("triangle");
    case CategorySymbol::Shape::Diamond:
        return QStringLiteral("diamond");
    case CategorySymbol::Shape::InvertedTriangle:
        return QStringLiteral("inverted triangle");
    case CategorySymbol::Shape::Star:
        return QStringLiteral("star");
    }
    // A shape without a case above gives an empty name; as there is no default label, compilers
    // can warn of a missing case.
    return {};
}

// The index goes straight into the array, so kOwnShip (-1) must not get here: DrawLegend and
// DescribeLegend test for it first.
CategorySymbol SymbolOfIndex(int index)
{
    return SymbolFor(QLatin1String(kCategoryLetters[index]));
}

}  // namespace

LegendLayout PlaceLegend(const std::vector<LegendEntry>& entries, const QFontMetricsF& metrics,
                         double width, double radius)
{
    // The own ship's outer ring is the widest symbol.
    const double symbol = 2 * 1.6 * radius;
    const double lineHeight = std::max(metrics.height(), symbol) + 4;
    LegendLayout layout;
    double x = 0, top = 0;
    for (const LegendEntry& entry : entries) {
        // Clamped at zero, since a map narrower than a symbol and its gap would leave a negative
        // room.
        const double room = std::max(0.0, width - symbol - kSymbolGap);
        const QString text = metrics.elidedText(entry.name, Qt::ElideRight, room);
        const double entryWidth = symbol + kSymbolGap + metrics.horizontalAdvance(text);
        // With radius 5 a symbol is 16 wide, so a name of 60 makes an entry of 80. At width 200
        // the second starts at 92 and ends at 172; the third would start at 184, so it wraps. The
        // test x > 0 keeps an entry too wide for any line from leaving an empty line before it.
        if (x > 0 && x + entryWidth > width) {
            x = 0;
            top += lineHeight;
        }
        const double middle = top + lineHeight / 2;
        // Half the capitals' height below the middle puts the name's capitals level with the
        // symbol's centre.
        layout.entries.push_back(
            {entry, QPointF(x + symbol / 2, middle),
             QPointF(x + symbol + kSymbolGap, middle + metrics.capHeight() / 2), text});
        x += entryWidth + kEntryGap;
    }
    layout.height = top + lineHeight;
    // Takes back the gap added after the last entry; without entries x is 0, and the maximum keeps
    // the end at 0 instead of -12.
    layout.lineEnd = std::max(0.0, x - kEntryGap);
    layout.lastLine = top + lineHeight / 2;
    return layout;
}

// The painter must already have the font that the layout was measured with, and radius must be the
// one given to PlaceLegend, or names and symbols no longer fit their places.
void DrawLegend(QPainter& painter, const LegendLayout& layout, const QPointF& topLeft,
                double radius, const QColor& text)
{
    for (const PlacedLegendEntry& placed : layout.entries) {
        const QPointF centre = topLeft + placed.symbol;
        if (placed.entry.category == LegendEntry::kOwnShip)
            DrawOwnShip(painter, centre, radius);
        else
            DrawSymbol(painter, SymbolOfIndex(placed.entry.category), centre, radius);
        // Set anew for each entry, because DrawSymbol leaves its white outline pen in the painter.
        painter.setPen(text);
        painter.drawText(topLeft + placed.baseline, placed.text);
    }
}

QString DescribeLegend(const std::vector<LegendEntry>& entries)
{
    QStringList described;
    // Both texts go into one arg() call, so a "%2" inside a category's name is not taken for a
    // place to fill.
    for (const LegendEntry& entry : entries)
        described << QStringLiteral("%1 (%2)").arg(
            entry.name, entry.category == LegendEntry::kOwnShip
                            ? QStringLiteral("two rings")
                            : ShapeName(SymbolOfIndex(entry.category).shape));
    if (described.isEmpty())
        return {};
    return QStringLiteral("; legend: ") + described.join(QStringLiteral(", "));
}

void MapLegend::setNames(const CategoryNames& names)
{
    m_names = names;
    // The indices were found with the old names. The layout needs no reset: layout() compares the
    // entries it was made from.
    m_indexOf.clear();
    m_entries.reset();
}

int MapLegend::indexOf(const QString& category)
{
    const auto found = m_indexOf.constFind(category);
    if (found != m_indexOf.constEnd())
        return *found;
    return *m_indexOf.insert(category, CategoryIndex(category, m_names));
}

CategorySymbol MapLegend::symbolOf(const QString& category)
{
    return SymbolOfIndex(indexOf(category));
}

const std::vector<LegendEntry>& MapLegend::entries(const MarkerSet& markers)
{
    // While entries are kept, markers is not looked at.
    if (m_entries)
        return *m_entries;
    const Marker* own = markers.ownShip();
    // The set drops duplicates and sorts by index, which gives the letters' order whatever the
    // markers' recency.
    std::set<int> present;
    // Comparing addresses works because ownShip() points into this same list. The own ship's
    // category is listed only if another marker has it too.
    for (const Marker& marker : markers.byRecency())
        if (&marker != own)
            present.insert(indexOf(marker.category));
    m_entries.emplace();
    if (own)
        m_entries->push_back({LegendEntry::kOwnShip, QStringLiteral("Own ship")});
    for (const int index : present)
        m_entries->push_back({index, m_names.names[index]});
    return *m_entries;
}

const LegendLayout& MapLegend::layout(const MarkerSet& markers, const QFont& font, double width,
                                      double radius)
{
    const std::vector<LegendEntry>& shown = entries(markers);
    // Entries are compared by value, so a marker that moves without changing the categories shown
    // rebuilds the entries but keeps the layout.
    if (!m_layout || m_laidOut != shown || m_font != font || m_width != width) {
        m_layout = PlaceLegend(shown, QFontMetricsF(font), width, radius);
        m_laidOut = shown;
        m_font = font;
        m_width = width;
    }
    return *m_layout;
}
