#pragma once
// Turns a command line into a program's path and its arguments.

#include <string>
#include <string_view>
#include <vector>

#include "win_types.h"

// The words of a command line, split on blanks and tabs.
std::vector<std::string> SplitOnBlanks(std::string_view commandLine);

struct ProgramLookup {
    std::string path;  // empty when error is set
    UINT error = 0;    // a WinExec error code
};

// A name with a slash is taken as a path; any other is looked for in the running
// program's own folder, then in the folders of PATH. Never in the current folder,
// where the original looks too: whoever can put a file in a folder that the user
// works in (a download, a shared folder, an unpacked archive) could plant a
// program there under the name we start, and it would run as the user. For the
// same reason an empty element of PATH, which a shell takes for the current
// folder, is skipped.
ProgramLookup FindProgram(const std::string& name);
