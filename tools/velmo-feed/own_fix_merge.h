#pragma once
// The receiver's own fix as gpsd reports it: once for each sentence of the receiver's cycle that
// adds to it (GGA or GLL the position, RMC or VTG the course and speed, DBT the depth, ...), so
// that the first report of a fix often lacks course and speed. The reports of one fix are merged
// into one record, which goes once it has course and speed, when the next fix begins, or when
// kOwnFixHold has passed since its first report.

#include "tools/velmo-feed/target_lines.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Long enough for the sentences of one cycle that follow each other on a fast link, short enough
// that the display is never more than half a second late for a receiver that gives no course.
constexpr std::chrono::milliseconds kOwnFixHold{500};

struct OwnFixReport {
    TargetFix fix;
    std::optional<std::string> time;  // gpsd's "time" of the TPV; none until gpsd knows the date
};

class OwnFixMerge {
public:
    struct Step {
        std::vector<TargetFix> ready;  // to send now, oldest first
        bool holdBegun = false;        // a fix now waits for the rest of its reports
    };

    // Reports of one fix have the same time or, where one of them has none, the same position,
    // which gpsd carries unchanged from sentence to sentence of a cycle. A report adds the
    // course and speed that its fix lacked, never those of another fix.
    Step put(const OwnFixReport& report);
    // kOwnFixHold has passed: the fix that waits goes as it is.
    std::optional<TargetFix> holdEnded();

private:
    struct Fix {
        TargetFix fix;
        std::optional<std::string> time;
        bool sameFix(const OwnFixReport& report) const;
    };
    std::optional<Fix> m_held;  // the fix that waits for its course and speed
    std::optional<Fix> m_sent;  // the last fix that went
};
