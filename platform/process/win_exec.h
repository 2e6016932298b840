#pragma once
// Starts a program by name, detached, and waits until it says it is ready.

using UINT = unsigned int;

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

// The first word of commandLine names the program, the other blank-separated
// words are its arguments. A name without a slash is looked up in the running
// program's own folder, then on PATH. The program runs in a session of its own,
// with standard input, output and error on /dev/null and no other descriptor of
// ours; it is never left behind as a zombie. Returns when the program has sent
// READY=1 to its NOTIFY_SOCKET, or after 5 seconds. Returns more than 31 on
// success, else ERROR_OUT_OF_RESOURCES, ERROR_FILE_NOT_FOUND (also for an empty
// command line), ERROR_PATH_NOT_FOUND (a folder of the path is missing) or
// ERROR_BAD_FORMAT (not an executable program).
UINT WinExec(const char* commandLine, UINT showCommand);
