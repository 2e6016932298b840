#pragma once
// Byte-string helpers of the frame's fields and checksum, below both their users.

#include <cstdint>
#include <string>

// Removes the blanks (0x20) at both ends; inner blanks and every other byte stay.
void TrimBlanks(std::string& text);

void ReplaceChar(std::string& text, char from, char to);

// Upper-case hexadecimal digits of n, no leading zero; 0 gives "0".
std::string HexDigits(std::uint32_t n);
