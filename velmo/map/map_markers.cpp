/*
 * Keeps one marker per target in a list ordered by when each was last moved, with a hash map from
 * key to list position. add() moves a target's marker to the back, so the front is the one to drop
 * when the set is full or when silent markers are removed. List and map must change together.
 */
#include "velmo/map/map_markers.h"

#include <algorithm>

MarkerKey PlottedPosition::key() const
{
    if (identity.isEmpty())
        return {MarkerKey::Kind::Label, label};
    return {MarkerKey::Kind::Identity, identity};
}

// At least 1, since add() on a full set takes the front marker, which an empty list does not have.
MarkerSet::MarkerSet(std::size_t capacity) : m_capacity(std::max<std::size_t>(1, capacity)) { }

const Marker& MarkerSet::add(const PlottedPosition& position)
{
    const MarkerKey key = position.key();
    // The key outlasts its marker: ownShip() is null once the marker goes, and finds it again if
    // the target returns.
    if (position.ownShip)
        m_ownShip = key;
    auto found = m_byKey.find(key);
    if (found == m_byKey.end()) {
        if (m_markers.size() == m_capacity) {
            // The map's entry goes first, as the key is read from the marker about to be
            // destroyed.
            m_byKey.erase(m_markers.front().key);
            m_markers.pop_front();
            ++m_dropped;
        }
        m_markers.push_back({key, key.text, {}, {}, {}, {}, {}, {}, {}, {}, {}});
        found = m_byKey.emplace(key, std::prev(m_markers.end())).first;
    } else {
        // Splicing relinks the node without copying it, so the iterators in m_byKey stay valid.
        m_markers.splice(m_markers.end(), m_markers, found->second);
    }
    Marker& marker = *found->second;
    // A record without a name keeps the name that an earlier one gave.
    if (!position.label.isEmpty())
        marker.label = position.label;
    marker.category = position.category;
    marker.tag = position.tag;
    marker.time = position.time;
    marker.client = position.client;
    marker.course = position.course;
    marker.speed = position.speed;
    marker.heading = position.heading;
    // Both queues shrink and grow together, so each point keeps its time.
    if (marker.track.size() == kTrackLength) {
        marker.track.pop_front();
        marker.trackTimes.pop_front();
    }
    marker.track.emplace_back(position.longitude, position.latitude);
    marker.trackTimes.push_back(position.time);
    return marker;
}

const Marker* MarkerSet::find(const MarkerKey& key) const
{
    const auto found = m_byKey.find(key);
    return found == m_byKey.end() ? nullptr : &*found->second;
}

std::size_t MarkerSet::removeSilentSince(const QDateTime& time)
{
    std::size_t removed = 0;
    // A marker moved exactly at time stays.
    while (!m_markers.empty() && m_markers.front().time < time) {
        m_byKey.erase(m_markers.front().key);
        m_markers.pop_front();
        ++removed;
    }
    return removed;
}
