#pragma once
// A value as a target record writes it (docs/target-records.md), for Velmo that reads records
// and for the tools that write them.

#include <string>
#include <string_view>

// `;`, `%` and every control byte as `%` and two hex digits.
std::string EscapeTargetValue(std::string_view value);
