#pragma once
// Windows-1252 bytes and UTF-8 both ways with the standard library alone, on the code page's one
// table (windows1252_code_page.h).

#include "platform/text/utf8.h"
#include "platform/text/windows1252_code_page.h"

#include <optional>
#include <string>
#include <string_view>

std::string Windows1252ToUtf8(std::string_view bytes);
// The code points of well-formed UTF-8 (no overlong form, no surrogate, none above U+10FFFF),
// or nothing.
std::optional<std::u32string> DecodeUtf8(std::string_view utf8);
