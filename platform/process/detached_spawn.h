#pragma once
// Starts a program in a session of its own, reaped by us when it ends.

#include <string>
#include <vector>

#include "unique_fd.h"
#include "win_exec.h"

// Success is told by the descriptor, not by the code: ERROR_OUT_OF_RESOURCES is 0.
struct SpawnedProgram {
    // Valid when the program was started. Once the program has ended and was
    // reaped, it reads end of file (poll: POLLHUP).
    UniqueFd ended;
    UINT error = ERROR_OUT_OF_RESOURCES;  // why it was not started

    bool started() const { return ended.isValid(); }
};

SpawnedProgram SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment);
