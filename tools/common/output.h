#pragma once
// Results alone on standard output, each line written before the program waits again, so that a
// reader of a pipe sees it as it comes; messages on standard error, each one line after the
// program's name.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

void PrintResultLine(std::string_view line);
// Compact JSON, its keys in order, its strings exact: every control character in them, DEL and
// C1 too, as \u00XX.
void PrintJsonLine(const nlohmann::json& value);
void PrintError(std::string_view message);
