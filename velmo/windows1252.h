#pragma once
// Received texts are Windows-1252 bytes; the window shows them as Unicode.

#include <QString>

#include <string_view>

QString FromWindows1252(std::string_view bytes);
