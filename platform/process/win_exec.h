#pragma once
// Starts a program by name, detached, and waits until it says it is ready.

using UINT = unsigned int;

inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMINIMIZED = 2;
inline constexpr UINT SW_SHOW = 5;
inline constexpr UINT SW_SHOWMINNOACTIVE = 7;

// The started program finds the show hint in this environment variable, as a number.
inline constexpr const char* kShowHintVariable = "VELMO_SHOW_COMMAND";

// The first word of commandLine names the program, looked up in the running
// program's own folder, then on PATH. Returns when the program has sent READY=1
// to its NOTIFY_SOCKET, or after 5 seconds. Returns more than 31 on success,
// else 0 (out of resources), 2 (file not found) or 11 (not an executable).
UINT WinExec(const char* commandLine, UINT showCommand);
