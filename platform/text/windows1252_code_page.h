#pragma once
// The one table of the Windows-1252 code page, standard library only (the DDE library's names use
// it too). The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand
// for the C1 controls of the same value, so that every byte has exactly one character and back.

#include <optional>

char16_t Windows1252CodePoint(unsigned char byte);
// nullopt for a character that has no Windows-1252 byte.
std::optional<char> Windows1252Byte(char32_t character);
