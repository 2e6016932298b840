#pragma once
// Standard output carries one line per execute request and nothing else, for
// scripts and tests to read; every diagnostic goes to standard error.

#include <string_view>

struct ReceivedRequest;

// Once, before anything is written: standard error gets a buffer, so that the lines of a
// request can wait in it with those on standard output.
void BufferReports();
// The command, escaped, on standard output; its bytes and verdict on standard error. Both
// wait in their buffers until FlushReports: a flood of requests costs a write per batch,
// not two per request.
void PrintRequest(const ReceivedRequest& request);
// What PrintRequest left in the buffers, written out; Velmo calls it before it waits.
void FlushReports();
// "Velmo: <text>" on standard error at once, the text escaped as a command on standard
// output.
void PrintDiagnostic(std::string_view text);
