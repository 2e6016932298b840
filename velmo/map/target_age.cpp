/*
 * Reads how targets are to be displayed and turns an age in seconds into a state and a text.
 * ReadTargetDisplaySettings starts from the defaults, replaces those that have a usable setting
 * and then puts the age limits in order, which StateAtAge relies on.
 */
#include "velmo/map/target_age.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The setting's value when it is a number at least 0.
std::optional<double> NonNegative(const QSettings& settings, const char* name)
{
    bool valid = false;
    const double value = settings.value(QStringLiteral("targets/") + name).toDouble(&valid);
    // Texts such as "nan" and "inf" convert to a double as well, so a valid conversion alone is
    // not enough.
    if (valid && std::isfinite(value) && value >= 0)
        return value;
    return std::nullopt;
}

}  // namespace

TargetDisplaySettings ReadTargetDisplaySettings(const QSettings& settings)
{
    TargetDisplaySettings read;
    read.vectorMinutes = NonNegative(settings, "vectorMinutes").value_or(read.vectorMinutes);
    TargetAgeLimits& ages = read.ages;
    const auto seconds = [&settings](const char* name, qint64& value) {
        // A fraction of a second is cut off: 90.7 becomes 90.
        value = qint64(NonNegative(settings, name).value_or(double(value)));
    };
    seconds("fadeAfterSeconds", ages.fadeAfterSeconds);
    seconds("lostAfterSeconds", ages.lostAfterSeconds);
    seconds("removedAfterSeconds", ages.removedAfterSeconds);
    seconds("trackSeconds", ages.trackSeconds);
    seconds("ownTrackSeconds", ages.ownTrackSeconds);
    // Lost is raised before removed, which is compared with the raised value: a fade of 3600 with
    // the other defaults lifts both to 3600.
    ages.lostAfterSeconds = std::max(ages.lostAfterSeconds, ages.fadeAfterSeconds);
    ages.removedAfterSeconds = std::max(ages.removedAfterSeconds, ages.lostAfterSeconds);
    read.categories = ReadCategoryNames(settings);
    return read;
}

TargetState StateAtAge(qint64 ageSeconds, const TargetAgeLimits& limits)
{
    // An age equal to a limit still has the younger state: by default 180 s is Live, 181 s Fading
    // and 601 s Lost.
    if (ageSeconds > limits.lostAfterSeconds)
        return TargetState::Lost;
    if (ageSeconds > limits.fadeAfterSeconds)
        return TargetState::Fading;
    return TargetState::Live;
}

QString AgeText(qint64 ageSeconds)
{
    const qint64 age = std::max<qint64>(0, ageSeconds);
    if (age < 60)
        return QStringLiteral("%1 s").arg(age);
    if (age < 3600)
        return QStringLiteral("%1 min %2 s").arg(age / 60).arg(age % 60, 2, 10, QChar('0'));
    // Seconds are dropped, not rounded: 7499 s gives "2 h 04 min".
    return QStringLiteral("%1 h %2 min").arg(age / 3600).arg(age % 3600 / 60, 2, 10, QChar('0'));
}
