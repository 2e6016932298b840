#pragma once
// When a row of a paced CSV is due: its recorded gap from the first row sent, divided by the
// speed. The clock is the caller's, so that the pacing runs as well on a clock of a test's own.

#include <chrono>

using PacingClock = std::chrono::steady_clock;

// A longer wait is taken for a gap in the recording, and cut to this.
inline constexpr std::chrono::hours kLongestWait{24 * 365};

class RowPacing {
public:
    // 0: every row is due at once.
    explicit RowPacing(double speed) : m_speed(speed) { }

    struct Due {
        PacingClock::time_point at;
        bool cut = false;  // the wait was longer than kLongestWait, and is cut to it
    };
    // When the row of the recorded time (seconds) is due; the first row is due now and starts
    // the count, and a row whose time goes back is due at once.
    Due due(double time, PacingClock::time_point now);

private:
    double m_speed;
    bool m_started = false;
    double m_firstTime = 0;
    PacingClock::time_point m_firstSent;
};

// The interval of the next timer for a wait: a long wait is waited in steps of at most a day,
// each woken to look at the clock again.
std::chrono::milliseconds TimerInterval(PacingClock::duration left);
