#pragma once
// Finds a top-level window of the X11 display named by $DISPLAY by its title.

#include <cstdint>

using HWND = std::uintptr_t;  // an X11 window id; 0 is none

// className must be null: windows are found by title alone, and a class name
// finds nothing. windowName is in the ANSI code page (Windows-1252). Top-level
// windows are the root's children, mapped or not, and the client windows that a
// reparenting window manager has put into frames; of these, a window of the calling
// process and a hidden group leader are never found (see window_owner.h). The whole
// title must match, ignoring the case of ASCII and Latin-1 letters. Returns 0 when
// there is no such window, no display, a display that cannot be reached, or one that
// does not answer within kDisplayAnswerLimit.
HWND FindWindowA(const char* className, const char* windowName);
