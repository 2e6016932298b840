#pragma once
// Positions waiting for a slow server: one a label, the latest of each; a label whose frame is
// in flight waits for its answer, so that what queues up is bounded by the labels seen, never by
// the time the server is slow, and the labels by a bound of their own. A frame equal to the last
// one taken of its label is not put again: a receiver repeats its fix while it lies still.

#include <list>
#include <map>
#include <optional>
#include <string>

struct Position;

class LatestPerLabel {
public:
    // Past mostWaiting labels, the longest waiting one is dropped.
    explicit LatestPerLabel(std::size_t mostWaiting) : m_mostWaiting(mostWaiting) { }

    // Replaces a frame of the label that waits; a new label waits behind the others. Nothing when
    // the frame is the last one taken of its label.
    void put(const Position& position);
    // The longest waiting label that has nothing in flight, taken and marked in flight.
    std::optional<Position> take();
    // The frame that take() would give, left waiting; null when none would.
    const std::string* next() const;
    // The label's frame was answered (or refused: it is dropped).
    void answered(const std::string& label) { m_inFlight.erase(label); }
    // The label's frame went unanswered: it waits again, unless a newer one of its label waits.
    void unanswered(const std::string& label);
    // The server went away: every frame in flight went unanswered, and the next server has seen
    // none of them.
    void allUnanswered();
    std::size_t waiting() const { return m_order.size(); }
    std::size_t inFlight() const { return m_inFlight.size(); }
    long dropped() const { return m_dropped; }  // positions dropped past the bound

private:
    std::list<std::string>::const_iterator nextLabel() const;

    std::list<std::string> m_order;  // waiting labels, longest waiting first
    std::map<std::string, std::pair<std::string, std::list<std::string>::iterator>> m_frames;
    std::map<std::string, std::string> m_inFlight;  // by label: the frame
    std::map<std::string, std::string> m_taken;     // by label: the last frame taken
    std::size_t m_mostWaiting;
    long m_dropped = 0;
};
