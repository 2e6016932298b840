#pragma once
// The one-line form in which Velmo writes a received command to standard output.

#include <string>
#include <string_view>

// Line feed, carriage return and backslash become \n, \r and \\; every other
// byte, Windows-1252 as received, is kept as it is.
std::string EscapeCommand(std::string_view command);
