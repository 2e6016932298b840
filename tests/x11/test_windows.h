#pragma once
// Top-level windows made with raw xcb on the current $DISPLAY, with the title
// properties and the state a test asks for. They go when the object goes.

#include <optional>
#include <string>

#include <xcb/xcb.h>

struct WindowSpec {
    enum class State { Mapped, Unmapped, Iconic };
    std::optional<std::string> netWmName;  // UTF-8
    std::optional<std::string> wmName;     // Latin-1 STRING
    State state = State::Mapped;
};

class TestWindows {
public:
    TestWindows();
    ~TestWindows();
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    bool isConnected() const;
    xcb_window_t create(const WindowSpec& spec);
    // Under a window manager: whether it has taken the window in (set WM_STATE).
    bool isManaged(xcb_window_t window);
    bool isReparented(xcb_window_t window);

private:
    xcb_atom_t intern(const char* name);

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};
