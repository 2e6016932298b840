#include "velmo/map/map_markers.h"

#include <algorithm>

MarkerSet::MarkerSet(std::size_t capacity) : m_capacity(std::max<std::size_t>(1, capacity)) { }

const Marker& MarkerSet::add(const PlottedPosition& position)
{
    auto found = m_byLabel.find(position.label);
    if (found == m_byLabel.end()) {
        if (m_markers.size() == m_capacity) {
            m_byLabel.erase(m_markers.front().label);
            m_markers.pop_front();
        }
        m_markers.push_back({position.label, {}, {}, {}, {}, {}});
        found = m_byLabel.emplace(position.label, std::prev(m_markers.end())).first;
    } else {
        m_markers.splice(m_markers.end(), m_markers, found->second);
    }
    Marker& marker = *found->second;
    marker.category = position.category;
    marker.tag = position.tag;
    marker.time = position.time;
    marker.client = position.client;
    if (marker.track.size() == kTrackLength)
        marker.track.pop_front();
    marker.track.emplace_back(position.longitude, position.latitude);
    return marker;
}

const Marker* MarkerSet::find(const QString& label) const
{
    const auto found = m_byLabel.find(label);
    return found == m_byLabel.end() ? nullptr : &*found->second;
}
