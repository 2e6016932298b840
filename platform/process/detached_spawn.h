#pragma once
// Starts a program in a session of its own, reaped by us when it ends.

#include <string>
#include <vector>

#include "unique_fd.h"

using UINT = unsigned int;

struct SpawnedProgram {
    UINT error = 0;  // 0 when the program was started, else a WinExec error code
    // Once the program has ended and was reaped, this reads end of file (poll: POLLHUP).
    UniqueFd ended;
};

SpawnedProgram SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment);
