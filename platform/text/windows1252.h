#pragma once
// Texts of the frame and of the wire are Windows-1252 bytes; the window's texts are Unicode. The
// code page's table (windows1252_code_page.h) comes with it.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/windows1252_code_page.h"

// nullopt when a character has no Windows-1252 byte: nothing is ever replaced.
std::optional<std::string> ToWindows1252(const QString& text);
QString FromWindows1252(std::string_view bytes);
bool HasWindows1252Byte(QChar character);
