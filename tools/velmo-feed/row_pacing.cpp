#include "tools/velmo-feed/row_pacing.h"

#include <algorithm>

namespace {

// The longest single timer: a longer wait is a chain of them, each looking at the clock again.
constexpr std::chrono::hours kLongestTimer{24};

}  // namespace

RowPacing::Due RowPacing::due(double time, PacingClock::time_point now)
{
    if (m_speed == 0)
        return {now};
    if (!m_started) {
        m_started = true;
        m_firstTime = time;
        m_firstSent = now;
        return {now};
    }
    // In seconds of double until it is bounded: a gap of 10^12 s, or a speed of 10^-300, has no
    // count of the clock's nanoseconds.
    const double gap = (time - m_firstTime) / m_speed;
    if (gap <= 0)
        return {now};
    const bool cut = gap > std::chrono::duration<double>(kLongestWait).count();
    const auto wait =
        cut ? PacingClock::duration(kLongestWait)
            : std::chrono::duration_cast<PacingClock::duration>(std::chrono::duration<double>(gap));
    return {m_firstSent + wait, cut};
}

std::chrono::milliseconds TimerInterval(PacingClock::duration left)
{
    return std::min(std::chrono::ceil<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds(kLongestTimer));
}
