#pragma once
// Which of the top-level windows with the searched title FindWindowA may return.

#include <xcb/xcb.h>

struct OwnerAtoms {
    xcb_atom_t clientLeader = XCB_ATOM_NONE;  // WM_CLIENT_LEADER
    xcb_atom_t netWmPid = XCB_ATOM_NONE;      // _NET_WM_PID
    xcb_atom_t wmState = XCB_ATOM_NONE;
};

// False for a window of the calling process (its _NET_WM_PID and WM_CLIENT_MACHINE are
// ours): a program never finds itself in place of the program that it looks for. False
// too for a group leader that only stands for its program: a window that names itself in
// WM_CLIENT_LEADER while neither mapped nor managed (Qt makes one per program, 1x1, with
// the application's name as its title). A mapped leader (a program's main window may lead
// its own group) and a hidden window that another one leads count.
bool MayBeFound(xcb_connection_t* connection, xcb_window_t window, const OwnerAtoms& atoms);
