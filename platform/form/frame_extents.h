#pragma once
// The frame that the window manager draws round a top-level window, known before the
// window is first shown, so that the whole frame can be placed.

#include <QMargins>

class QWidget;

// The frame's widths on the left, top, right and bottom of `window`'s client area, in the
// display's pixels (not Qt's device-independent ones). Asked of the window manager with
// _NET_REQUEST_FRAME_EXTENTS and read from the window's _NET_FRAME_EXTENTS; none off X11,
// without a window manager that offers it, or when it does not answer within a moment.
QMargins FrameExtents(QWidget* window);
