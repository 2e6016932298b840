#pragma once
// The one-line form in which Velmo writes what a client sent (command, reason, topic) to its
// standard output, standard error and CSV log, and in which ddectl shows a peer's bytes: no
// control character of a peer's ever reaches a terminal or a spreadsheet raw.

#include <string>
#include <string_view>

// Windows-1252 bytes as they came on the wire. Line feed, carriage return and backslash become
// \n, \r and \\; every other control character becomes \xHH of its byte in capitals: C0 (below
// 0x20), DEL (0x7F) and the C1 controls, which are the bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D
// that Windows-1252 leaves to them. Every other byte is kept as it is.
std::string EscapeCommand(std::string_view command);
// The same, appended to text: a flood's lines are written without a string of their own each.
void AppendEscapedCommand(std::string& text, std::string_view command);

// The same for a text in UTF-8 (a process's name): C0, DEL, backslash as above, and a C1
// control (U+0080 to U+009F, the bytes C2 80 to C2 9F) as \xC2\xHH, each of its two bytes.
std::string EscapeUtf8(std::string_view text);
