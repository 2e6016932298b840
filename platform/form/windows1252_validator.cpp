/*
 * Accepts text whose characters each have a Windows-1252 byte; empty text passes too.
 */
#include "platform/form/windows1252_validator.h"

#include "platform/text/windows1252.h"

#include <algorithm>

QValidator::State Windows1252Validator::validate(QString& input, int&) const
{
    return std::all_of(input.cbegin(), input.cend(), HasWindows1252Byte) ? Acceptable : Invalid;
}
