#pragma once
// Results alone on standard output, each line written before the program waits again, so that a
// reader of a pipe sees it as it comes; messages on standard error, each one line after the
// program's name.

#include <string_view>

class QJsonObject;

void PrintResultLine(std::string_view line);
void PrintJsonLine(const QJsonObject& object);
void PrintError(std::string_view message);
