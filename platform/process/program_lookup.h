#pragma once
// Turns a command line into a program's path and its arguments.

#include <string>
#include <string_view>
#include <vector>

using UINT = unsigned int;

// The words of a command line, split on blanks and tabs.
std::vector<std::string> SplitOnBlanks(std::string_view commandLine);

struct ProgramLookup {
    std::string path;  // empty when error is set
    UINT error = 0;    // a WinExec error code
};

// A name with a slash is taken as a path; any other is looked for in the running
// program's own folder, then in the folders of PATH.
ProgramLookup FindProgram(const std::string& name);
