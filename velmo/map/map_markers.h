#pragma once
// The map's markers: one per label, moved by each later frame of that label, with
// the positions it came from as a bounded track.

#include <QDateTime>
#include <QPointF>
#include <QString>

#include <deque>
#include <list>
#include <unordered_map>

struct PlottedPosition {
    QString label;
    double latitude;
    double longitude;
    QString category = QStringLiteral("_");
    QString tag = QStringLiteral("_");
    QDateTime time = {};
    QString client = {};
};

struct Marker {
    QString label, category, tag;
    QDateTime time;             // of its last frame
    QString client;             // that sent its last frame
    std::deque<QPointF> track;  // x longitude, y latitude, oldest first; the last is where it is

    double latitude() const { return track.back().y(); }
    double longitude() const { return track.back().x(); }
};

class MarkerSet {
public:
    static constexpr std::size_t kTrackLength = 100;
    static constexpr std::size_t kDefaultCapacity = 10000;

    explicit MarkerSet(std::size_t capacity = kDefaultCapacity);

    // Moves the label's marker there, or adds one; the marker least recently moved
    // goes when the set holds its capacity.
    const Marker& add(const PlottedPosition& position);

    std::size_t size() const { return m_markers.size(); }
    bool empty() const { return m_markers.empty(); }
    // The least recently moved first, the most recent last.
    const std::list<Marker>& byRecency() const { return m_markers; }
    const Marker* find(const QString& label) const;

private:
    std::size_t m_capacity;
    std::list<Marker> m_markers;
    std::unordered_map<QString, std::list<Marker>::iterator> m_byLabel;
};
