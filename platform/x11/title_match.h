#pragma once
// Compares window titles, as X11 stores them, with a title in the ANSI code page.

#include <string>
#include <string_view>

// The title's characters, case folded, from Windows-1252 bytes.
std::u32string FoldedFromWindows1252(std::string_view bytes);
// The same from a UTF-8 property (_NET_WM_NAME); a malformed byte becomes U+FFFD.
std::u32string FoldedFromUtf8(std::string_view bytes);
// The same from a Latin-1 property (WM_NAME of type STRING).
std::u32string FoldedFromLatin1(std::string_view bytes);
