#pragma once
// Byte-string helpers of the frame's fields and checksum, below both their users.

#include <cstdint>
#include <string>
#include <string_view>

// Removes the blanks (0x20) at both ends; inner blanks and every other byte stay.
void TrimBlanks(std::string& text);

// The text without the blanks and tabs at both ends, as fields of a CSV row or a target record
// are read.
std::string_view TrimmedOfBlanksAndTabs(std::string_view text);

// ASCII letters in lower case, every other byte as it is, whatever the locale.
std::string AsciiLowered(std::string_view text);

void ReplaceChar(std::string& text, char from, char to);

// Upper-case hexadecimal digits of n, no leading zero; 0 gives "0".
std::string HexDigits(std::uint32_t n);
