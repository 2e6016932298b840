#pragma once
// Velmo's own options, read before Qt or a display is touched: Qt gets no argument
// (no Qt option changes Velmo), and --help must work where no display is.

#include <string>

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string problem;  // why the arguments were refused
    std::string logPath;  // --log FILE: where a CSV row per execute request is appended
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// The text of --help and of --version, each ending in a line feed.
std::string HelpText();
std::string VersionText();
