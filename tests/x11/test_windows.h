#pragma once
// Top-level windows made with raw xcb on the current $DISPLAY, with the title
// properties and the state a test asks for. They go when the object goes.

#include <cstdint>
#include <optional>
#include <string>

#include <xcb/xcb.h>

struct WindowToCreate {
    enum class State { Mapped, Unmapped, Iconic };
    std::optional<std::string> netWmName;  // UTF-8
    std::optional<std::string> wmName;     // Latin-1 STRING
    State state = State::Mapped;
    bool wmNameInUtf8 = false;  // WM_NAME of type UTF8_STRING, as some programs write it
    // What a toolkit says of the window's program.
    std::optional<std::uint32_t> pid = std::nullopt;    // _NET_WM_PID
    std::optional<std::string> machine = std::nullopt;  // WM_CLIENT_MACHINE
    bool leadsItself = false;                           // WM_CLIENT_LEADER names the window
};

class TestWindows {
public:
    TestWindows();
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    bool isConnected() const;
    // Properties of any window on the display, also another program's.
    std::optional<std::uint32_t> word(xcb_window_t window, const char* property);
    xcb_window_t create(const WindowToCreate& wanted);
    // Under a window manager: whether it has taken the window in (set WM_STATE).
    bool isManaged(xcb_window_t window);
    bool isReparented(xcb_window_t window);

private:
    xcb_atom_t intern(const char* name);

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};
