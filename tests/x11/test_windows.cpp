/*
 * Makes and inspects windows over one xcb connection that lasts as long as the object. create()
 * queues its requests and then waits for a single reply, so that other connections can see the
 * finished window; the query methods each wait for their own reply. Atoms are interned by name at
 * each use and not cached. A failed reply is null and becomes no atom, no value or false. Callers
 * check isConnected() first, since the root window is read only from a working connection.
 */
#include "test_windows.h"

#include <cstdint>
#include <cstring>

#include "platform/x11/xcb_handles.h"

namespace {

// ICCCM WM_HINTS: flags, input, initial_state, then six fields we leave zero.
constexpr std::uint32_t kStateHint = 1U << 1;
constexpr std::uint32_t kIconicState = 3;

// Format 8 makes the length a count of bytes; the text goes without a terminating NUL.
void SetText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
             xcb_atom_t type, const std::string& text)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        std::uint32_t(text.size()), text.data());
}

}  // namespace

// A null name makes xcb read $DISPLAY now, so a later change of the variable does not move this
// object. xcb_connect returns an object even on failure, which is why isConnected() asks for the
// error and the destructor disconnects in either case.
TestWindows::TestWindows() : m_connection(xcb_connect(nullptr, nullptr))
{
    // A failed connection has no setup to read. The root is that of the first screen.
    if (isConnected())
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

TestWindows::~TestWindows()
{
    // The windows are destroyed with the connection that made them.
    xcb_disconnect(m_connection);
}

bool TestWindows::isConnected() const
{
    return xcb_connection_has_error(m_connection) == 0;
}

xcb_atom_t TestWindows::intern(const char* name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t TestWindows::create(const WindowToCreate& wanted)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (wanted.netWmName)
        SetText(m_connection, window, intern("_NET_WM_NAME"), intern("UTF8_STRING"),
                *wanted.netWmName);
    if (wanted.wmName)
        SetText(m_connection, window, XCB_ATOM_WM_NAME,
                wanted.wmNameInUtf8 ? intern("UTF8_STRING") : xcb_atom_t(XCB_ATOM_STRING),
                *wanted.wmName);
    if (wanted.pid)
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, intern("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &*wanted.pid);
    if (wanted.machine)
        SetText(m_connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, *wanted.machine);
    if (wanted.leadsItself)
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, intern("WM_CLIENT_LEADER"),
                            XCB_ATOM_WINDOW, 32, 1, &window);
    // The hints must be in place before the map request below, as a window manager reads the
    // initial state when the window is mapped. An iconic window is thus mapped like a normal one.
    if (wanted.state == WindowToCreate::State::Iconic) {
        // The flags mark only initial_state as given, so the zero in input does not count as an
        // answer.
        const std::uint32_t hints[9] = {kStateHint, 0, kIconicState};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
    }
    if (wanted.state != WindowToCreate::State::Unmapped)
        xcb_map_window(m_connection, window);
    // A round trip: the server has done all of the above before anyone searches.
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return window;
}

std::optional<std::uint32_t> TestWindows::word(xcb_window_t window, const char* property)
{
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, intern(property),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                               nullptr));
    // A property that the window lacks still brings a reply, with format 0 and no value, so the
    // reply alone proves nothing. One 32-bit word takes 4 bytes.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

bool TestWindows::isManaged(xcb_window_t window)
{
    XcbReply<xcb_get_property_reply_t> state(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, window, intern("WM_STATE"),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
                               nullptr));
    // The reply also comes when WM_STATE is missing; its type is then None.
    return state && state->type != XCB_ATOM_NONE;
}

bool TestWindows::isReparented(xcb_window_t window)
{
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    // A top-level window starts as a child of the root; a frame put around it becomes its parent.
    return tree && tree->parent != m_root;
}
