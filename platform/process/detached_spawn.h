#pragma once
// Starts a program in a session of its own, reaped by us when it ends.

#include <string>
#include <vector>

using UINT = unsigned int;

// Returns 0 when the program was started, else a WinExec error code.
UINT SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment);
