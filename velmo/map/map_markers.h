#pragma once
// The map's markers: one per target, moved by each later position of that target, with the
// positions it came from as a bounded track. A target is a frame's label or a record's identity:
// two keys apart, even when their text is equal.

#include <QDateTime>
#include <QHash>
#include <QPointF>
#include <QString>

#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>

struct MarkerKey {
    enum class Kind { Label, Identity };
    Kind kind = Kind::Label;
    QString text;
    bool operator==(const MarkerKey&) const = default;
};

template<> struct std::hash<MarkerKey> {
    std::size_t operator()(const MarkerKey& key) const
    {
        return qHash(key.text, std::size_t(key.kind));
    }
};

struct PlottedPosition {
    QString label;  // a frame's label, or a record's name (empty when not known)
    double latitude;
    double longitude;
    QString category = QStringLiteral("_");
    QString tag = QStringLiteral("_");
    QDateTime time = {};  // when Velmo received it
    QString client = {};
    QString identity = {};  // a record's; empty for a frame, whose label is its key
    // Over ground in degrees and knots, and the true heading in degrees, when a record gave them.
    std::optional<double> course = {}, speed = {}, heading = {};
    bool ownShip = false;  // a record's mark of its sender's own ship

    MarkerKey key() const;
};

struct Marker {
    MarkerKey key;
    QString label;  // a record's the name once known, else its identity
    QString category, tag;
    QDateTime time;             // when Velmo received its last position: its age counts from it
    QString client;             // that sent its last position
    std::deque<QPointF> track;  // x longitude, y latitude, oldest first; the last is where it is
    std::deque<QDateTime> trackTimes;  // when Velmo received each point of the track
    // Of its last position; a later one without them has none.
    std::optional<double> course, speed, heading;

    double latitude() const { return track.back().y(); }
    double longitude() const { return track.back().x(); }
};

class MarkerSet {
public:
    static constexpr std::size_t kTrackLength = 100;
    // The most targets that the map holds; beyond it the longest lost goes, and is counted.
    static constexpr std::size_t kMaxTargets = 10000;

    explicit MarkerSet(std::size_t capacity = kMaxTargets);

    // Moves the target's marker there, or adds one; the marker least recently moved
    // goes when the set holds its capacity.
    const Marker& add(const PlottedPosition& position);

    std::size_t size() const { return m_markers.size(); }
    bool empty() const { return m_markers.empty(); }
    // How many markers went to make room, over the set's life.
    std::size_t droppedCount() const { return m_dropped; }
    // The least recently moved first, the most recent last.
    const std::list<Marker>& byRecency() const { return m_markers; }
    const Marker* find(const MarkerKey& key) const;
    // The target of the latest position marked as its sender's own ship, while it is on the map.
    const Marker* ownShip() const { return m_ownShip ? find(*m_ownShip) : nullptr; }
    // The markers last moved before the time go; how many went. Markers are moved in the order
    // Velmo receives their positions, so the silent ones are the least recently moved.
    std::size_t removeSilentSince(const QDateTime& time);

private:
    std::size_t m_capacity;
    std::size_t m_dropped = 0;
    std::optional<MarkerKey> m_ownShip;
    std::list<Marker> m_markers;
    std::unordered_map<MarkerKey, std::list<Marker>::iterator> m_byKey;
};
