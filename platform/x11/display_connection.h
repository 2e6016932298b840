#pragma once
// A connection to an X display that gives up when the display does not answer.

#include "platform/x11/xcb_handles.h"

#include <chrono>

// How long a display may take to answer a new connection: a local X server answers
// within milliseconds, even on a busy machine.
inline constexpr std::chrono::seconds kDisplayAnswerLimit{5};

struct DisplayConnection {
    enum class Failure { None, Unreachable, Silent };
    XcbConnection connection;  // null unless failure is None
    Failure failure = Failure::None;
};

// Connects to the display named, or to $DISPLAY for null. A display that accepts the
// connection and does not complete the handshake within kDisplayAnswerLimit is Silent.
DisplayConnection ConnectToDisplay(const char* name = nullptr);

// For a program's start, before anything else: connects on the calling thread, which costs
// less than a connector, whose thread's start the caller waits for (milliseconds on a loaded
// machine). Should the display not answer within kDisplayAnswerLimit, `endSilent` runs on a
// watchdog thread and must end the process, as the calling thread stays in the handshake.
// Never Silent.
DisplayConnection ConnectToDisplayAtStart(void (*endSilent)());
