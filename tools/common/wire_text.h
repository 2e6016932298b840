#pragma once
// The tools read UTF-8 and send Windows-1252; what they receive they print as UTF-8.

#include <optional>
#include <string>
#include <string_view>

// The Windows-1252 bytes of a UTF-8 text; nothing, and the reason in error, for a text that is
// not UTF-8 or holds a character that has no Windows-1252 byte (nothing is ever replaced).
std::optional<std::string> Utf8ToWire(std::string_view utf8, std::string& error);
std::string WireToUtf8(std::string_view bytes);
