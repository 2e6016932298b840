#pragma once
// Finds a top-level window of the X11 display named by $DISPLAY by its title.

#include <cstdint>

using HWND = std::uintptr_t;  // an X11 window id; 0 is none

// className must be null: windows are found by title alone. The whole title must
// match, ignoring case. Returns 0 when there is no such window or no display.
HWND FindWindowA(const char* className, const char* windowName);
