#pragma once
// The fault tests' counts are those stated in their names; the sanitized build, many
// times slower, divides them by VELMO_FAULTS_DIVISOR, which its CTest tests set.

#include <QtGlobal>

#include <algorithm>

inline int ScaledCount(int count)
{
    bool ok = false;
    const int divisor = qEnvironmentVariableIntValue("VELMO_FAULTS_DIVISOR", &ok);
    return ok && divisor > 1 ? std::max(1, count / divisor) : count;
}
