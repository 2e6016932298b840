#include "tools/velmo-feed/own_fix_merge.h"

#include <utility>

namespace {

bool HasMotion(const TargetFix& fix)
{
    return fix.course && fix.speed;
}

bool SameMotion(const TargetFix& one, const TargetFix& other)
{
    return one.course == other.course && one.speed == other.speed;
}

void AddMotion(TargetFix& fix, const TargetFix& report)
{
    if (!fix.course)
        fix.course = report.course;
    if (!fix.speed)
        fix.speed = report.speed;
}

}  // namespace

bool OwnFixMerge::Fix::sameFix(const OwnFixReport& report) const
{
    if (time && report.time)
        return *time == *report.time;
    // A report without a time is known by its position: gpsd gives no time until it knows the
    // date (before the cycle's RMC, or never from GLL and a ZDA without one).
    return fix.latitude == report.fix.latitude && fix.longitude == report.fix.longitude;
}

OwnFixMerge::Step OwnFixMerge::put(const OwnFixReport& report)
{
    Step step;
    if (m_held && m_held->sameFix(report)) {
        AddMotion(m_held->fix, report.fix);
        if (HasMotion(m_held->fix)) {
            step.ready.push_back(m_held->fix);
            m_sent = std::exchange(m_held, std::nullopt);
        }
        return step;
    }
    if (m_held) {
        // The next fix has begun: the one before goes without what it never got.
        step.ready.push_back(m_held->fix);
        m_sent = std::exchange(m_held, std::nullopt);
    }
    if (m_sent && m_sent->sameFix(report)) {
        if (!HasMotion(m_sent->fix)) {
            // Its course and speed came after the hold: the fix goes again, with them.
            AddMotion(m_sent->fix, report.fix);
            if (HasMotion(m_sent->fix))
                step.ready.push_back(m_sent->fix);
        } else if (!report.time && HasMotion(report.fix) && !SameMotion(m_sent->fix, report.fix)) {
            // Without a time, a fix at the same place with a motion of its own is another fix:
            // a ship that lies still, or one slower than the position's resolution.
            step.ready.push_back(report.fix);
            m_sent->fix = report.fix;
        }
        return step;
    }
    if (HasMotion(report.fix)) {
        step.ready.push_back(report.fix);
        m_sent = Fix{report.fix, report.time};
    } else {
        m_held = Fix{report.fix, report.time};
        step.holdBegun = true;
    }
    return step;
}

std::optional<TargetFix> OwnFixMerge::holdEnded()
{
    if (!m_held)
        return std::nullopt;
    m_sent = std::exchange(m_held, std::nullopt);
    return m_sent->fix;
}
