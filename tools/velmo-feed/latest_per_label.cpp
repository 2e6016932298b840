/*
 * Keeps the newest waiting frame for each label. put() queues or replaces, take() moves the first
 * label not in flight out of the queue, and unanswered() puts its frame back. m_order and m_frames
 * hold the same labels and must change together; m_taken remembers the last frame taken, so that
 * an unchanged one is not queued again.
 */
#include "tools/velmo-feed/latest_per_label.h"

#include "tools/velmo-feed/gpsd_reports.h"

#include <algorithm>

void LatestPerLabel::put(const Position& position)
{
    const auto found = m_frames.find(position.label);
    const auto taken = m_taken.find(position.label);
    if (taken != m_taken.end() && taken->second == position.frame) {
        // Back where it was when taken: what waits is older than this.
        if (found != m_frames.end()) {
            m_order.erase(found->second.second);
            m_frames.erase(found);
        }
        return;
    }
    if (found != m_frames.end()) {
        // Only the frame changes; the label keeps its turn in the queue.
        found->second.first = position.frame;
        return;
    }
    m_order.push_back(position.label);
    m_frames.emplace(position.label, std::pair(position.frame, std::prev(m_order.end())));
    if (m_order.size() > m_mostWaiting) {
        // The front label is the key, so the map entry goes before the list node.
        m_frames.erase(m_order.front());
        m_order.pop_front();
        ++m_dropped;
    }
}

std::list<std::string>::const_iterator LatestPerLabel::nextLabel() const
{
    return std::find_if(m_order.begin(), m_order.end(),
                        [this](const std::string& label) { return !m_inFlight.contains(label); });
}

std::optional<Position> LatestPerLabel::take()
{
    const auto label = nextLabel();
    if (label == m_order.end())
        return std::nullopt;
    const auto found = m_frames.find(*label);
    Position position{*label, std::move(found->second.first)};
    m_frames.erase(found);
    m_order.erase(label);
    m_inFlight.emplace(position.label, position.frame);
    m_taken[position.label] = position.frame;
    return position;
}

const std::string* LatestPerLabel::next() const
{
    const auto label = nextLabel();
    return label == m_order.end() ? nullptr : &m_frames.at(*label).first;
}

void LatestPerLabel::unanswered(const std::string& label)
{
    const auto found = m_inFlight.find(label);
    if (found == m_inFlight.end())
        return;
    // Copied before the erase, since label may refer to the very key being erased, as it does from
    // allUnanswered().
    const Position position{found->first, std::move(found->second)};
    m_inFlight.erase(found);
    // Otherwise put() would take the frame for one already delivered and drop it.
    m_taken.erase(position.label);
    // A frame already waiting is newer and wins.
    if (!m_frames.contains(position.label))
        put(position);
}

void LatestPerLabel::allUnanswered()
{
    while (!m_inFlight.empty())
        unanswered(m_inFlight.begin()->first);
    // Forgets the answered frames too, so even unchanged positions are queued again.
    m_taken.clear();
}
