#pragma once
// Which of the top-level windows with the searched title FindWindowA may return.

#include <optional>

#include <xcb/xcb.h>

struct OwnerAtoms {
    xcb_atom_t clientLeader = XCB_ATOM_NONE;  // WM_CLIENT_LEADER
    xcb_atom_t netWmPid = XCB_ATOM_NONE;      // _NET_WM_PID
};

// The properties that decide, asked together with the window's title. A property whose
// atom no client has interned is on no window and is not asked.
struct OwnerRequest {
    std::optional<xcb_get_property_cookie_t> pid;
    std::optional<xcb_get_property_cookie_t> leader;
};

OwnerRequest RequestOwner(xcb_connection_t* connection, xcb_window_t window,
                          const OwnerAtoms& atoms);

// False for a window of the calling process (its _NET_WM_PID and WM_CLIENT_MACHINE are
// ours): a program never finds itself in place of the program that it looks for. False
// too for a group leader that only stands for its program: a window that names itself in
// WM_CLIENT_LEADER while neither mapped nor managed (Qt makes one per program, 1x1, with
// the application's name as its title). A mapped leader (a program's main window may lead
// its own group) and a hidden window that another one leads count. `managed` says whether
// the window has WM_STATE. The machine and the map state are asked only of a window that
// the answers to `request` leave in doubt: one more round trip, for that window alone.
bool MayBeFound(xcb_connection_t* connection, xcb_window_t window, const OwnerRequest& request,
                bool managed);
