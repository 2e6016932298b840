#pragma once
// Results alone on standard output, a line at a time so that a reader of a pipe sees each as it
// comes; messages on standard error, each one line after the program's name.

#include <string_view>

class QJsonObject;

void PrintResultLine(std::string_view line);
void PrintJsonLine(const QJsonObject& object);
void PrintError(std::string_view message);
