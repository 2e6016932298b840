#pragma once
// A target record's position judged against where its target was: a report that the target
// could not have reached, moving at the most that a vessel or an aircraft of its category
// moves, is refused and the target stays where it was. Reports that agree with one another at
// the new place are counted; the third is taken, and the jump with it, so that a target whose
// earlier place was the wrong one does not stay frozen there.

#include "velmo/targets/target_record.h"

#include <QDateTime>

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Faster than the fastest hydrofoils and racing craft (about 60 kn) and than wing-in-ground craft.
inline constexpr double kMaxVesselKnots = 100;
// Faster than any aircraft that reports to a map of this kind: airliners cruise at about 500 kn,
// search and rescue jets below 600.
inline constexpr double kMaxAircraftKnots = 1000;
// A step this short is never a jump, whatever the time: a fix's noise, and a recording replayed
// faster than it was made moves its targets faster than they went.
inline constexpr double kJumpSlackMetres = 2000;
// Reports at the new place, each reachable from the one before, that make it taken.
inline constexpr int kReportsToTakeAJump = 3;
// Targets whose last place is kept; beyond, the longest silent is forgotten.
inline constexpr std::size_t kMaxJudgedTargets = 100'000;

// The fastest that a target of the category moves: a vessel's for the categories that
// velmo-feed gives AIS ship types (fishing, cargo, …), an aircraft's for any other, the empty one
// included, since such a target could be anything.
double MaxKnotsOf(std::string_view category);

// Metres along the great circle.
double DistanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);

// Where a report put its target, and when.
struct JudgedPlace {
    double latitude, longitude;
    QDateTime received, fix;  // the fix's time invalid when the record gave none
};

struct JumpVerdict {
    bool taken = true;
    // Why the report was refused; of a jump taken, what it was; empty otherwise.
    std::string reason;
};

class JumpCheck {
public:
    // received: when Velmo received the record. The time between two reports is the longer of
    // the times between their receipts and between their fixes, when both give one.
    JumpVerdict judge(const TargetRecord& record, const QDateTime& received);
    std::size_t size() const { return m_targets.size(); }

private:
    struct Target {
        std::string identity;
        JudgedPlace taken;
        std::optional<JudgedPlace> candidate;  // the latest report at a place the target jumped to
        int candidateReports = 0;
    };

    std::list<Target> m_byRecency;  // the least recently reported first
    std::unordered_map<std::string, std::list<Target>::iterator> m_targets;
};
