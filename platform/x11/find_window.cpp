#include "find_window.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display_connection.h"
#include "title_match.h"
#include "window_owner.h"
#include "xcb_handles.h"

namespace {

// Longer titles are cut here; no title of ours comes near it.
constexpr std::uint32_t kMaxTitleWords = 16384;

constexpr xcb_atom_t kNoAtom = XCB_ATOM_NONE;

struct Atoms {
    xcb_atom_t netWmName = kNoAtom;
    xcb_atom_t utf8String = kNoAtom;
    xcb_atom_t wmState = kNoAtom;
    OwnerAtoms owner;
};

xcb_intern_atom_cookie_t InternIfExists(xcb_connection_t* connection, const char* name)
{
    return xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name);
}

xcb_atom_t AtomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : kNoAtom;
}

struct AtomRequest {
    xcb_intern_atom_cookie_t netWmName, utf8String, wmState, clientLeader, netWmPid;
};

// An atom that no client has interned is on no window: NONE then means "absent".
AtomRequest RequestAtoms(xcb_connection_t* connection)
{
    return {InternIfExists(connection, "_NET_WM_NAME"), InternIfExists(connection, "UTF8_STRING"),
            InternIfExists(connection, "WM_STATE"), InternIfExists(connection, "WM_CLIENT_LEADER"),
            InternIfExists(connection, "_NET_WM_PID")};
}

Atoms AtomsOf(xcb_connection_t* connection, const AtomRequest& request)
{
    Atoms atoms;
    atoms.netWmName = AtomOf(connection, request.netWmName);
    atoms.utf8String = AtomOf(connection, request.utf8String);
    atoms.wmState = AtomOf(connection, request.wmState);
    atoms.owner.clientLeader = AtomOf(connection, request.clientLeader);
    atoms.owner.netWmPid = AtomOf(connection, request.netWmPid);
    return atoms;
}

std::vector<xcb_query_tree_cookie_t> RequestRootTrees(xcb_connection_t* connection)
{
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it))
        cookies.push_back(xcb_query_tree(connection, it.data->root));
    return cookies;
}

// Appends the window's children; nothing for a window that went away meanwhile.
void AddChildren(xcb_connection_t* connection, xcb_query_tree_cookie_t cookie,
                 std::vector<xcb_window_t>& children)
{
    XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, cookie, nullptr));
    if (!reply)
        return;
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    children.insert(children.end(), first, first + xcb_query_tree_children_length(reply.get()));
}

std::string_view ValueOf(const xcb_get_property_reply_t* reply)
{
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            std::size_t(xcb_get_property_value_length(reply))};
}

xcb_get_property_cookie_t RequestProperty(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t property)
{
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            kMaxTitleWords);
}

XcbReply<xcb_get_property_reply_t> TextReply(xcb_connection_t* connection,
                                             xcb_get_property_cookie_t cookie)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (reply && (reply->format != 8 || reply->type == kNoAtom))
        reply.reset();
    return reply;
}

// Everything that the search may need of one window, asked at once, so that each level of
// the window tree costs one round trip.
struct WindowRequest {
    xcb_window_t window;
    // _NET_WM_NAME, once some client has interned the atom; WM_NAME else.
    xcb_get_property_cookie_t title;
    bool titleIsNetWmName;
    OwnerRequest owner;
    // Asked only once some client has interned WM_STATE: before, no window manager has
    // taken a window in, and no window is below another one's frame.
    std::optional<xcb_get_property_cookie_t> state;
    std::optional<xcb_query_tree_cookie_t> tree;
};

WindowRequest RequestWindow(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms)
{
    const bool netWmName = atoms.netWmName != kNoAtom;
    WindowRequest request{
        window,
        RequestProperty(connection, window,
                        netWmName ? atoms.netWmName : xcb_atom_t(XCB_ATOM_WM_NAME)),
        netWmName,
        RequestOwner(connection, window, atoms.owner),
        std::nullopt,
        std::nullopt};
    if (atoms.wmState != kNoAtom) {
        request.state =
            xcb_get_property(connection, 0, window, atoms.wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
        request.tree = xcb_query_tree(connection, window);
    }
    return request;
}

bool IsManaged(xcb_connection_t* connection, const WindowRequest& request)
{
    if (!request.state)
        return false;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, *request.state, nullptr));
    return reply && reply->type != kNoAtom;
}

std::u32string Folded(const xcb_get_property_reply_t* title, const Atoms& atoms)
{
    if (title->type == atoms.utf8String)
        return FoldedFromUtf8(ValueOf(title));
    return FoldedFromLatin1(ValueOf(title));
}

// A top-level window's title: _NET_WM_NAME (UTF-8) when the window has it, else WM_NAME:
// Latin-1 as STRING, and COMPOUND_TEXT read as Latin-1, which it is for the characters of
// Latin-1. WM_NAME is asked only of a window without _NET_WM_NAME, after the first answers:
// most windows have both, so one property of each is asked instead of two, for one round trip
// more where some window lacks _NET_WM_NAME.
class Candidate {
public:
    Candidate(xcb_connection_t* connection, const WindowRequest& request, bool managed,
              const Atoms& atoms)
        : m_request(request), m_managed(managed)
    {
        XcbReply<xcb_get_property_reply_t> title = TextReply(connection, request.title);
        if (request.titleIsNetWmName && !(title && title->type == atoms.utf8String))
            m_wmName = RequestProperty(connection, request.window, XCB_ATOM_WM_NAME);
        else if (title)
            m_title = Folded(title.get(), atoms);
    }

    bool isTitled(xcb_connection_t* connection, const std::u32string& wanted, const Atoms& atoms)
    {
        if (m_wmName) {
            XcbReply<xcb_get_property_reply_t> title = TextReply(connection, *m_wmName);
            if (title)
                m_title = Folded(title.get(), atoms);
        }
        return m_title == wanted;
    }

    const WindowRequest& request() const { return m_request; }
    bool isManaged() const { return m_managed; }

private:
    WindowRequest m_request;
    bool m_managed;
    std::optional<xcb_get_property_cookie_t> m_wmName;
    std::optional<std::u32string> m_title;
};

}  // namespace

HWND FindWindowA(const char* className, const char* windowName)
{
    // X11 keeps nothing like a registered window class: a class name finds nothing.
    if (className != nullptr || windowName == nullptr)
        return 0;
    const XcbConnection connection = ConnectToDisplay().connection;
    if (!connection)
        return 0;
    // All requests of a step go out before its first reply is read: one round trip for the
    // atoms and the roots' children, then one for each level of windows, not one per window.
    const AtomRequest atomRequest = RequestAtoms(connection.get());
    const std::vector<xcb_query_tree_cookie_t> rootTrees = RequestRootTrees(connection.get());
    const Atoms atoms = AtomsOf(connection.get(), atomRequest);
    std::vector<xcb_window_t> level;
    for (const auto cookie : rootTrees)
        AddChildren(connection.get(), cookie, level);

    // Every child of a root, mapped or not, is a top-level window. A reparenting window
    // manager puts each client window into a frame and marks the client with WM_STATE, so
    // below a window without WM_STATE the first windows with it are top-level windows too.
    const std::u32string wanted = FoldedFromWindows1252(windowName);
    for (bool rootChildren = true; !level.empty(); rootChildren = false) {
        std::vector<WindowRequest> requests;
        requests.reserve(level.size());
        for (const xcb_window_t window : level)
            requests.push_back(RequestWindow(connection.get(), window, atoms));
        std::vector<xcb_window_t> below;
        std::vector<Candidate> candidates;
        for (const WindowRequest& request : requests) {
            const bool managed = IsManaged(connection.get(), request);
            if (request.tree && !managed)
                AddChildren(connection.get(), *request.tree, below);
            if (rootChildren || managed)
                candidates.emplace_back(connection.get(), request, managed, atoms);
        }
        for (Candidate& candidate : candidates) {
            const WindowRequest& request = candidate.request();
            if (candidate.isTitled(connection.get(), wanted, atoms)
                && MayBeFound(connection.get(), request.window, request.owner,
                              candidate.isManaged()))
                return request.window;  // the replies still pending go with the connection
        }
        level = std::move(below);
    }
    return 0;
}
