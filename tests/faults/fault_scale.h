#pragma once
// The fault tests' counts are those stated in their names; a slow build (the sanitizer
// build in CI) divides them by VELMO_FAULTS_DIVISOR.

#include <QtGlobal>

#include <algorithm>

inline int scaledCount(int count)
{
    bool ok = false;
    const int divisor = qEnvironmentVariableIntValue("VELMO_FAULTS_DIVISOR", &ok);
    return ok && divisor > 1 ? std::max(1, count / divisor) : count;
}
