/*
 * Asks the window manager, over a private X connection, how wide a frame it would draw round a
 * window. After finding the root window and checking that a live window manager offers the
 * request, FrameExtents selects property changes on the window, sends the request, waits for the
 * property and reads it. The selection must come before the request, or the answer could arrive
 * unnoticed. A step that fails gives empty margins, which a caller cannot tell from a frame of no
 * width.
 */
#include "platform/form/frame_extents.h"

#include "platform/x11/xcb_handles.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <poll.h>

namespace {

// A window manager answers at once; this only bounds a wait on one that does not.
constexpr std::chrono::milliseconds kAnswerTime(5000);

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request itself fails.
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads at most 1024 units of 32 bits, that is 4096 bytes, and leaves the property in place. A
// property that is absent or of another type still gives a reply, but one with no value, so
// callers must check the length too.
XcbReply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t name, xcb_atom_t type)
{
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr));
}

// A window manager is running (its check window names itself) and takes the request.
bool OffersFrameRequest(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto windowOf = [&](xcb_window_t holder) -> xcb_window_t {
        const auto reply = Property(connection, holder, check, XCB_ATOM_WINDOW);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    };
    // The root's property can outlive the window manager that set it. The window it names is then
    // gone or no longer names itself, so the second lookup gives something other than `manager`.
    const xcb_window_t manager = windowOf(root);
    if (manager == XCB_WINDOW_NONE || windowOf(manager) != manager)
        return false;
    const auto supported =
        Property(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!supported)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    // The length is in bytes and an atom takes 4: 240 bytes are 60 atoms. An absent list has
    // length 0, and the search then finds nothing.
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    return std::find(atoms, atoms + count, request) != atoms + count;
}

// Waits for the property `name` of `window` to be set, until the answer time is over.
bool WaitForProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name)
{
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        // The queue is emptied before each poll, because xcb may already have read the event from
        // the socket, which would then not become readable for it.
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            // The mask drops the top bit, which marks events sent by another client. A deletion of
            // the property is no answer, so only a new value counts.
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == name && notify->state == XCB_PROPERTY_NEW_VALUE)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (xcb_connection_has_error(connection) || left.count() <= 0)
            return false;
        // The cast above cuts off a fraction of a millisecond; the 1 makes up for it, so the loop
        // does not wake just short of the deadline. Poll's result is not needed: the next round
        // looks at the queue, the connection and the clock.
        poll(&readable, 1, int(left.count()) + 1);
    }
}

}  // namespace

QMargins FrameExtents(QWidget* window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    // A connection of our own, so that Qt's sees none of the events waited for here.
    int screenNumber = 0;
    const XcbConnection own(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* connection = own.get();
    if (xcb_connection_has_error(connection))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    // winId() creates the native window if there is none yet, so this works before the window is
    // shown.
    const auto client = xcb_window_t(window->winId());
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (!OffersFrameRequest(connection, root, request))
        return {};

    // The server keeps an event mask for each client, so this selection leaves the one made by
    // Qt's connection as it is.
    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, client, XCB_CW_EVENT_MASK, &propertyChanges);
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = request;
    // Goes to the root with the masks that a window manager selects there; `message.window` tells
    // it which window is meant.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests, so without the flush the wait could run out before the request had
    // left.
    xcb_flush(connection);
    if (!WaitForProperty(connection, client, extents))
        return {};

    const auto reply = Property(connection, client, extents, XCB_ATOM_CARDINAL);
    if (!reply || xcb_get_property_value_length(reply.get()) != 16)
        return {};
    // Left, right, top, bottom.
    const auto* widths = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // QMargins takes left, top, right, bottom, so the middle two change places: 4, 6, 30, 5
    // becomes QMargins(4, 30, 6, 5).
    return QMargins(int(widths[0]), int(widths[2]), int(widths[1]), int(widths[3]));
}
