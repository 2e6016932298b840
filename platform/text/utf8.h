#pragma once
// UTF-8 with the standard library alone: one code point written, one read.

#include <cstddef>
#include <string>
#include <string_view>

void AppendUtf8(std::string& utf8, char32_t point);

// The length of the well-formed sequence at `at` (no overlong form, no surrogate, none above
// U+10FFFF), its code point in `point`; 0 for a malformed one.
std::size_t ReadUtf8(std::string_view utf8, std::size_t at, char32_t& point);
