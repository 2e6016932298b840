#pragma once
// Standard output carries one line per execute request and per target record and nothing
// else, for scripts and tests to read; every diagnostic goes to standard error.

#include <string_view>
#include <vector>

struct ReceivedRequest;

// Each command, escaped, on standard output; its bytes and verdict on standard error. A
// batch of requests costs one write on each, not two per request.
void PrintRequests(const std::vector<ReceivedRequest>& requests);
// "Velmo: <text>" on standard error at once. What a client or the user gave comes escaped
// (EscapeCommand, EscapeUtf8): escaping here would double its backslashes.
void PrintDiagnostic(std::string_view text);
