#pragma once
// The tools read UTF-8 and send Windows-1252; what they receive they print as UTF-8.

#include <optional>
#include <string>
#include <string_view>

// The Windows-1252 bytes of a UTF-8 text; nothing, and the reason in error, for a text that is
// not UTF-8 or holds a character that has no Windows-1252 byte (nothing is ever replaced).
std::optional<std::string> Utf8ToWire(std::string_view utf8, std::string& error);
std::string WireToUtf8(std::string_view bytes);

// A peer's text as a text output shows it, on one line whatever the output is: as Velmo writes a
// command, a line feed, a carriage return and a backslash as \n, \r and \\, and every other
// control character (C0, DEL, C1) as \xHH of its code, which for Windows-1252 is the wire byte;
// a terminal then never obeys a peer. EscapedWire takes Windows-1252 bytes, EscapedUtf8 a D-Bus
// string (a peer's error message). JSON carries the text exact instead.
std::string EscapedWire(std::string_view bytes);
std::string EscapedUtf8(std::string_view utf8);
