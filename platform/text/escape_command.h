#pragma once
// The one-line form in which Velmo writes a received command to standard output, and in
// which ddectl monitor shows the bytes of an execute.

#include <string>
#include <string_view>

// Line feed, carriage return and backslash become \n, \r and \\; every other
// byte, Windows-1252 as received, is kept as it is.
std::string EscapeCommand(std::string_view command);
