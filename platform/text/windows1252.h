#pragma once
// Texts of the frame and of the wire are Windows-1252 bytes; the window's texts are Unicode.
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// the C1 controls of the same value, so that every byte has exactly one character and back.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// nullopt when a character has no Windows-1252 byte: nothing is ever replaced.
std::optional<std::string> ToWindows1252(const QString& text);
QString FromWindows1252(std::string_view bytes);
bool HasWindows1252Byte(QChar character);
// The one table of the code page, for the window titles of platform/x11 too.
char16_t Windows1252CodePoint(unsigned char byte);
