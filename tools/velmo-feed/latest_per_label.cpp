#include "tools/velmo-feed/latest_per_label.h"

#include "tools/velmo-feed/gpsd_reports.h"

void LatestPerLabel::put(const Position& position)
{
    const auto found = m_frames.find(position.label);
    if (found != m_frames.end()) {
        found->second.first = position.frame;
        return;
    }
    m_order.push_back(position.label);
    m_frames.emplace(position.label, std::pair(position.frame, std::prev(m_order.end())));
    if (m_order.size() > m_mostWaiting) {
        m_frames.erase(m_order.front());
        m_order.pop_front();
        ++m_dropped;
    }
}

std::optional<Position> LatestPerLabel::take()
{
    for (auto label = m_order.begin(); label != m_order.end(); ++label) {
        if (m_inFlight.contains(*label))
            continue;
        const auto found = m_frames.find(*label);
        Position position{*label, std::move(found->second.first)};
        m_frames.erase(found);
        m_order.erase(label);
        m_inFlight.emplace(position.label, position.frame);
        return position;
    }
    return std::nullopt;
}

void LatestPerLabel::unanswered(const std::string& label)
{
    const auto found = m_inFlight.find(label);
    if (found == m_inFlight.end())
        return;
    const Position position{found->first, std::move(found->second)};
    m_inFlight.erase(found);
    if (!m_frames.contains(position.label))
        put(position);
}

void LatestPerLabel::allUnanswered()
{
    while (!m_inFlight.empty())
        unanswered(m_inFlight.begin()->first);
}
