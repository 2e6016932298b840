/*
 * Reads a date and time from the front of a shrinking string_view and turns it into seconds since
 * 1970. Each helper drops what it has read, so IsoSeconds() must call them in the order of the
 * fields. ReadZone() comes last and refuses any text left over. With a zone the result is calendar
 * arithmetic less the offset; without one mktime decides.
 */
#include "tools/velmo-feed/iso_time.h"

#include <chrono>
#include <ctime>

namespace {

// Reads exactly count digits at text's start and drops them.
std::optional<int> Digits(std::string_view& text, std::size_t count)
{
    // On failure the text is left as it was. The callers ask for 2 or 4 digits, so value cannot
    // overflow.
    if (text.size() < count)
        return std::nullopt;
    int value = 0;
    for (std::size_t at = 0; at < count; ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    text.remove_prefix(count);
    return value;
}

// A mismatch consumes nothing, which lets callers try one character after another or treat a
// separator as optional.
bool Take(std::string_view& text, char wanted)
{
    if (text.empty() || text.front() != wanted)
        return false;
    text.remove_prefix(1);
    return true;
}

// Z, ±hh, ±hhmm or ±hh:mm: seconds east of UTC; nothing for no zone at all (local time).
bool ReadZone(std::string_view& text, std::optional<int>& offset)
{
    // Succeeds with offset still empty, which tells IsoSeconds() to use local time.
    if (text.empty())
        return true;
    if (Take(text, 'Z') || Take(text, 'z')) {
        offset = 0;
        return text.empty();
    }
    const char sign = text.front();
    if (sign != '+' && sign != '-')
        return false;
    text.remove_prefix(1);
    const std::optional<int> hours = Digits(text, 2);
    std::optional<int> minutes = 0;
    if (!text.empty()) {
        // The result is ignored because the colon is optional: "+0530" and "+05:30" both give
        // 19800. "+05" never gets here and keeps 0 minutes.
        Take(text, ':');
        minutes = Digits(text, 2);
    }
    if (!hours || !minutes || *hours > 23 || *minutes > 59 || !text.empty())
        return false;
    offset = (sign == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
    return true;
}

}  // namespace

std::optional<double> IsoSeconds(std::string_view text)
{
    const std::optional<int> year = Digits(text, 4);
    const bool dateDashes = Take(text, '-');
    const std::optional<int> month = Digits(text, 2);
    const bool dayDash = Take(text, '-');
    const std::optional<int> day = Digits(text, 2);
    // The reads above run on after a failure, which does no harm: a field that failed stays empty
    // and is caught here.
    if (!year || !dateDashes || !month || !dayDash || !day)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(unsigned(*month)),
                                           std::chrono::day(unsigned(*day))};
    // Refuses a month 13 or a 30 February, which the digit counts alone let through.
    if (!date.ok())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    if (Take(text, 'T') || Take(text, ' ')) {
        const std::optional<int> hours = Digits(text, 2);
        const bool colon = Take(text, ':');
        const std::optional<int> minutes = Digits(text, 2);
        if (!hours || !colon || !minutes)
            return std::nullopt;
        hour = *hours;
        minute = *minutes;
        if (Take(text, ':')) {
            const std::optional<int> seconds = Digits(text, 2);
            if (!seconds)
                return std::nullopt;
            second = *seconds;
            if (Take(text, '.') || Take(text, ',')) {
                std::size_t digits = 0;
                for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9';
                     ++digits) {
                    if (digits < 3)
                        millisecond = millisecond * 10 + (text[digits] - '0');
                }
                if (digits == 0)
                    return std::nullopt;
                // Pads a short fraction to milliseconds: ".5" is read as 5 and becomes 500. Of a
                // longer one only three digits were added up, but all are dropped from the text,
                // or ReadZone() would trip over the rest.
                for (std::size_t scale = digits; scale < 3; ++scale)
                    millisecond *= 10;
                text.remove_prefix(digits);
            }
        }
        // Hour 24 needs no special handling later: its 86400 seconds carry into the next day.
        const bool endOfDay = hour == 24 && minute == 0 && second == 0 && millisecond == 0;
        if ((hour > 23 && !endOfDay) || minute > 59 || second > 59)
            return std::nullopt;
    }
    std::optional<int> offset;
    if (!ReadZone(text, offset))
        return std::nullopt;
    const auto days = std::chrono::sys_days(date).time_since_epoch();
    const long long secondsOfDay = hour * 3600LL + minute * 60LL + second;
    long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(days).count() + secondsOfDay;
    if (offset) {
        // The offset is east of UTC, so it is subtracted: 12:00+02:00 is 10:00 UTC.
        seconds -= *offset;
    } else {
        // The local time's offset on that day, as the C library knows the zone.
        std::tm local{};
        local.tm_year = *year - 1900;
        local.tm_mon = *month - 1;
        local.tm_mday = *day;
        local.tm_sec = int(secondsOfDay);
        local.tm_isdst = -1;
        const std::time_t when = std::mktime(&local);
        if (when == std::time_t(-1))
            return std::nullopt;
        seconds = when;
    }
    // Summed in whole milliseconds and divided once, so that no rounding error builds up.
    return double(seconds * 1000 + millisecond) / 1000;
}
