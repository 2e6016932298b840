#pragma once
// Standard output carries one line per execute request and nothing else, for
// scripts and tests to read; every diagnostic goes to standard error.

#include <string_view>

struct ReceivedRequest;

// The command, escaped, on standard output; its bytes and verdict on standard error.
void PrintRequest(const ReceivedRequest& request);
// "Velmo: <text>" on standard error, the text escaped as a command on standard output.
void PrintDiagnostic(std::string_view text);
