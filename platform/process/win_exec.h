#pragma once
// Starts a program by name, detached, and waits until it says it is ready or ends.

#include <chrono>

#include "win_types.h"

inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMINIMIZED = 2;
inline constexpr UINT SW_SHOW = 5;
inline constexpr UINT SW_SHOWMINNOACTIVE = 7;

// WinExec's results other than success.
inline constexpr UINT ERROR_OUT_OF_RESOURCES = 0;
inline constexpr UINT ERROR_FILE_NOT_FOUND = 2;
inline constexpr UINT ERROR_PATH_NOT_FOUND = 3;
inline constexpr UINT ERROR_BAD_FORMAT = 11;

// The started program finds the show hint in this environment variable, as a number.
inline constexpr const char* kShowHintVariable = "VELMO_SHOW_COMMAND";

// A hook for tests, which can only lengthen or shorten WinExec's wait: a whole
// number of milliseconds, up to a day, in place of the 5 seconds. A test sets
// it far beyond its own time limit, so that a start that waits it out fails.
inline constexpr const char* kReadyLimitVariable = "VELMO_READY_LIMIT_MS";

// The first word of commandLine names the program, the other blank-separated
// words are its arguments. A name without a slash is looked up in the running
// program's own folder, then on PATH. The program runs in a session of its own,
// with standard input, output and error on /dev/null, no other descriptor of
// ours, and the signal mask and dispositions of a freshly started program, not
// ours; it is never left behind as a zombie. Returns as soon as the program has sent READY=1 to its
// NOTIFY_SOCKET or has ended, or after readyLimit. Returns 33 once the program
// was started, whichever of the three came first, else ERROR_OUT_OF_RESOURCES,
// ERROR_FILE_NOT_FOUND (also for an empty command line), ERROR_PATH_NOT_FOUND
// (a folder of the path is missing) or ERROR_BAD_FORMAT (not an executable).
UINT StartProgram(const char* commandLine, UINT showCommand, std::chrono::milliseconds readyLimit);

// 5 seconds, or what kReadyLimitVariable says. A value that is no whole number
// of milliseconds up to a day is ignored, with a line on standard error.
std::chrono::milliseconds ReadyLimit();

// StartProgram with ReadyLimit().
UINT WinExec(const char* commandLine, UINT showCommand);
