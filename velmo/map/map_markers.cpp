#include "velmo/map/map_markers.h"

#include "velmo/map/own_ship.h"

#include <algorithm>

MarkerKey PlottedPosition::key() const
{
    if (identity.isEmpty())
        return {MarkerKey::Kind::Label, label};
    return {MarkerKey::Kind::Identity, identity};
}

MarkerSet::MarkerSet(std::size_t capacity) : m_capacity(std::max<std::size_t>(1, capacity)) { }

const Marker& MarkerSet::add(const PlottedPosition& position)
{
    const MarkerKey key = position.key();
    auto found = m_byKey.find(key);
    if (found == m_byKey.end()) {
        if (m_markers.size() == m_capacity) {
            forget(m_markers.front().key);
            m_markers.pop_front();
            ++m_dropped;
        }
        m_markers.push_back({key, key.text, {}, {}, {}, {}, {}, {}, {}, {}, {}});
        found = m_byKey.emplace(key, std::prev(m_markers.end())).first;
    } else {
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
    if (position.ownShip && m_ownShip != key) {
        // The own ship of an earlier sender is a target as any other again.
        if (m_ownShip)
            if (auto former = m_byKey.find(*m_ownShip); former != m_byKey.end())
                while (former->second->track.size() > kTrackLength) {
                    former->second->track.pop_front();
                    former->second->trackTimes.pop_front();
                }
        m_ownShip = key;
    }
    const QPointF place(position.longitude, position.latitude);
    if (m_ownShip == key) {
        AddOwnTrackPoint(marker, place, position.time);
        return marker;
    }
    if (marker.track.size() == kTrackLength) {
        marker.track.pop_front();
        marker.trackTimes.pop_front();
    }
    marker.track.push_back(place);
    marker.trackTimes.push_back(position.time);
    return marker;
}

const Marker* MarkerSet::find(const MarkerKey& key) const
{
    const auto found = m_byKey.find(key);
    return found == m_byKey.end() ? nullptr : &*found->second;
}

const Marker* MarkerSet::ownShip() const
{
    return m_ownShip ? find(*m_ownShip) : nullptr;
}

void MarkerSet::forget(const MarkerKey& key)
{
    m_byKey.erase(key);
    if (m_ownShip == key)
        m_ownShip.reset();
}

std::size_t MarkerSet::removeSilentSince(const QDateTime& time)
{
    std::size_t removed = 0;
    while (!m_markers.empty() && m_markers.front().time < time) {
        forget(m_markers.front().key);
        m_markers.pop_front();
        ++removed;
    }
    return removed;
}
