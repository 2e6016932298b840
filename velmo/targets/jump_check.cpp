/*
 * Judges each report of a target against the last place taken for it, and takes it when the
 * distance fits the time at the category's top speed. A place out of reach becomes a candidate,
 * which replaces the taken place once enough successive reports agree. The state is a list in
 * order of last report and a map of iterators into it, which have to change together.
 */
#include "velmo/targets/jump_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace {

constexpr double kEarthRadiusMetres = 6'371'000;
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600;

// The words of velmo-feed's categories for AIS ship types.
constexpr std::array<std::string_view, 12> kVesselCategories = {
    "fishing", "towing",    "sailing", "pleasure", "high speed", "pilot",
    "tug",     "passenger", "cargo",   "tanker",   "other",      "vessel"};

struct Move {
    double metres, seconds;
};

Move MoveBetween(const JudgedPlace& from, const JudgedPlace& to)
{
    // Clamped at zero, so a clock set back gives no negative time.
    double seconds = std::max<qint64>(0, from.received.msecsTo(to.received)) / 1000.0;
    if (from.fix.isValid() && to.fix.isValid())
        seconds = std::max(seconds, std::max<qint64>(0, from.fix.msecsTo(to.fix)) / 1000.0);
    return {DistanceMetres(from.latitude, from.longitude, to.latitude, to.longitude), seconds};
}

bool Reachable(const Move& move, double knots)
{
    // At 100 kn, about 51.4 m/s, 60 s allow some 5087 m, of which 2000 m are slack.
    return move.metres <= kJumpSlackMetres + knots * kMetresPerSecondPerKnot * move.seconds;
}

std::string Rounded(double value)
{
    return std::to_string(std::llround(value));
}

std::string Where(double latitude, double longitude)
{
    return QString::asprintf("%.5f, %.5f", latitude, longitude).toStdString();
}

}  // namespace

double MaxKnotsOf(std::string_view category)
{
    std::string lowered(category);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kVesselCategories.begin(), kVesselCategories.end(), lowered)
                   != kVesselCategories.end()
               ? kMaxVesselKnots
               : kMaxAircraftKnots;
}

double DistanceMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double phi1 = qDegreesToRadians(latitude1), phi2 = qDegreesToRadians(latitude2);
    const double dPhi = phi2 - phi1, dLambda = qDegreesToRadians(longitude2 - longitude1);
    const double a = std::pow(std::sin(dPhi / 2), 2)
                     + std::cos(phi1) * std::cos(phi2) * std::pow(std::sin(dLambda / 2), 2);
    // Rounding can lift the root just above 1 for nearly opposite points, where asin would give
    // NaN.
    return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

JumpVerdict JumpCheck::judge(const TargetRecord& record, const QDateTime& received)
{
    const JudgedPlace place{record.latitude, record.longitude, received, record.fixTime};
    auto found = m_targets.find(record.identity);
    if (found == m_targets.end()) {
        if (m_byRecency.size() == kMaxJudgedTargets) {
            // The map's entry goes first, since its key is read from the list's front node.
            m_targets.erase(m_byRecency.front().identity);
            m_byRecency.pop_front();
        }
        m_byRecency.push_back({record.identity, place, std::nullopt, 0});
        m_targets.emplace(record.identity, std::prev(m_byRecency.end()));
        return {};
    }
    // Splicing moves the node without copying it, so the iterator kept in the map stays valid.
    m_byRecency.splice(m_byRecency.end(), m_byRecency, found->second);
    Target& target = *found->second;
    const double knots = MaxKnotsOf(record.category);
    const Move move = MoveBetween(target.taken, place);
    if (Reachable(move, knots)) {
        target.taken = place;
        // One reachable report drops the candidate, so only refused reports in a row add up.
        target.candidate.reset();
        target.candidateReports = 0;
        return {};
    }
    // Compared with the report just before, so a target under way at its new place still adds up;
    // one out of reach of it starts again at 1.
    if (target.candidate && Reachable(MoveBetween(*target.candidate, place), knots))
        ++target.candidateReports;
    else
        target.candidateReports = 1;
    target.candidate = place;
    const std::string jump = Rounded(move.metres / 1000) + " km from "
                             + Where(target.taken.latitude, target.taken.longitude);
    if (target.candidateReports == kReportsToTakeAJump) {
        target.taken = place;
        target.candidate.reset();
        target.candidateReports = 0;
        return {true, "jump of " + jump + " taken after " + std::to_string(kReportsToTakeAJump)
                          + " reports at the new place"};
    }
    // The taken place keeps its old time through refusals, so the distance allowed grows with each
    // later report.
    return {false, "impossible jump: " + jump + " in " + Rounded(move.seconds) + " s, faster than "
                       + Rounded(knots) + " kn (report " + std::to_string(target.candidateReports)
                       + " of " + std::to_string(kReportsToTakeAJump) + " at the new place)"};
}
