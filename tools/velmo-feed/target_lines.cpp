/*
 * Turns a target's fix into one line of text and gathers waiting lines into the data of one poke.
 * A batch takes its lines from LatestPerLabel, which marks each as in flight; the keys returned
 * with the data let the caller report every one of them answered or unanswered.
 */
#include "tools/velmo-feed/target_lines.h"

#include "frame/target_value.h"
#include "tools/velmo-feed/gpsd_reports.h"
#include "tools/velmo-feed/latest_per_label.h"

#include <cstdio>

namespace {

std::string Number(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string TargetRecordLine(const TargetFix& fix)
{
    // Only the identity and the name are free text and need escaping; the rest are numbers or
    // fixed words. A latitude of -34.25 is written as -34.250000.
    std::string line = "id=" + EscapeTargetValue(fix.identity) + ";lat="
                       + Number("%.6f", fix.latitude) + ";lon=" + Number("%.6f", fix.longitude);
    if (!fix.name.empty())
        line += ";name=" + EscapeTargetValue(fix.name);
    // Tests presence, not value: a course of 0 is written, an unknown one left out.
    if (fix.course)
        line += ";cog=" + Number("%.1f", *fix.course);
    if (fix.speed)
        line += ";sog=" + Number("%.1f", *fix.speed);
    if (fix.heading)
        line += ";heading=" + Number("%.0f", *fix.heading);
    if (fix.shipType)
        line += ";type=" + std::to_string(*fix.shipType)
                + ";category=" + ShipTypeCategory(*fix.shipType);
    if (fix.ownShip)
        line += ";own=1";
    return line;
}

const char* ShipTypeCategory(int shipType)
{
    switch (shipType) {
    case 30:
        return "fishing";
    case 31:
    case 32:
        return "towing";
    case 36:
        return "sailing";
    case 37:
        return "pleasure";
    case 50:
        return "pilot";
    case 51:
        return "search and rescue";
    case 52:
        return "tug";
    }
    if (shipType >= 40 && shipType <= 49)
        return "high speed";
    if (shipType >= 60 && shipType <= 69)
        return "passenger";
    if (shipType >= 70 && shipType <= 79)
        return "cargo";
    if (shipType >= 80 && shipType <= 89)
        return "tanker";
    return "other";
}

std::optional<TargetBatch> TakeTargetBatch(LatestPerLabel& waiting, std::size_t maxBytes)
{
    TargetBatch batch;
    while (const std::string* next = waiting.next()) {
        // Counts the LF too: with 6 bytes held and a limit of 10, a record of 4 makes 11 and
        // waits.
        const std::size_t grown = batch.data.size() + (batch.keys.empty() ? 0 : 1) + next->size();
        if (!batch.keys.empty() && grown > maxBytes)
            break;
        // Takes the record that next() showed; its pointer is not used after this.
        const std::optional<Position> record = waiting.take();
        if (!batch.keys.empty())
            batch.data += '\n';
        batch.data += record->frame;
        batch.keys.push_back(record->label);
    }
    if (batch.keys.empty())
        return std::nullopt;
    return batch;
}
