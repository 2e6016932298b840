#include "platform/form/frame_extents.h"

#include "platform/x11/xcb_handles.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <poll.h>

namespace {

// A window manager answers at once; this only bounds a wait on one that does not.
constexpr std::chrono::milliseconds kAnswerTime(5000);

xcb_intern_atom_cookie_t RequestAtom(xcb_connection_t* connection, const char* name)
{
    return xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
}

xcb_atom_t AtomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_get_property_cookie_t RequestProperty(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t name, xcb_atom_t type)
{
    return xcb_get_property(connection, 0, window, name, type, 0, 1024);
}

XcbReply<xcb_get_property_reply_t> PropertyOf(xcb_connection_t* connection,
                                              xcb_get_property_cookie_t cookie)
{
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, cookie, nullptr));
}

XcbReply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t name, xcb_atom_t type)
{
    return PropertyOf(connection, RequestProperty(connection, window, name, type));
}

xcb_window_t WindowIn(const xcb_get_property_reply_t* reply)
{
    if (!reply || xcb_get_property_value_length(reply) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
}

struct FrameAtoms {
    xcb_atom_t request = XCB_ATOM_NONE;  // _NET_REQUEST_FRAME_EXTENTS
    xcb_atom_t extents = XCB_ATOM_NONE;  // _NET_FRAME_EXTENTS
};

// Whether a window manager is running (its check window names itself) and takes the request,
// asked on Qt's connection: without a window manager this costs no connection of our own, and
// the questions go out together, two round trips in all, three with a window manager.
bool OffersFrameRequest(xcb_connection_t* connection, xcb_window_t client, FrameAtoms& atoms,
                        xcb_window_t& root)
{
    const auto requestCookie = RequestAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const auto extentsCookie = RequestAtom(connection, "_NET_FRAME_EXTENTS");
    const auto checkCookie = RequestAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto supportedCookie = RequestAtom(connection, "_NET_SUPPORTED");
    const auto treeCookie = xcb_query_tree(connection, client);
    atoms.request = AtomOf(connection, requestCookie);
    atoms.extents = AtomOf(connection, extentsCookie);
    const xcb_atom_t check = AtomOf(connection, checkCookie);
    const xcb_atom_t supportedAtom = AtomOf(connection, supportedCookie);
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, treeCookie, nullptr));
    if (!tree)
        return false;
    root = tree->root;

    const auto managerCookie = RequestProperty(connection, root, check, XCB_ATOM_WINDOW);
    const auto supportedListCookie =
        RequestProperty(connection, root, supportedAtom, XCB_ATOM_ATOM);
    const xcb_window_t manager = WindowIn(PropertyOf(connection, managerCookie).get());
    const auto supported = PropertyOf(connection, supportedListCookie);
    if (manager == XCB_WINDOW_NONE || !supported
        || WindowIn(Property(connection, manager, check, XCB_ATOM_WINDOW).get()) != manager)
        return false;
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    return std::find(listed, listed + count, atoms.request) != listed + count;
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
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};  // not on X11
    const auto client = xcb_window_t(window->winId());
    FrameAtoms atoms;
    xcb_window_t root = XCB_WINDOW_NONE;
    if (!OffersFrameRequest(x11->connection(), client, atoms, root))
        return {};

    // A connection of our own, so that Qt's sees none of the events waited for here.
    const XcbConnection own(xcb_connect(nullptr, nullptr));
    xcb_connection_t* connection = own.get();
    if (xcb_connection_has_error(connection))
        return {};
    const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, client, XCB_CW_EVENT_MASK, &propertyChanges);
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = atoms.request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    if (!WaitForProperty(connection, client, atoms.extents))
        return {};

    const auto reply = Property(connection, client, atoms.extents, XCB_ATOM_CARDINAL);
    if (!reply || xcb_get_property_value_length(reply.get()) != 16)
        return {};
    // Left, right, top, bottom.
    const auto* widths = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return QMargins(int(widths[0]), int(widths[2]), int(widths[1]), int(widths[3]));
}
