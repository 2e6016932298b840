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

// An atom that no client has interned is on no window: NONE then means "absent".
Atoms InternAtoms(xcb_connection_t* connection)
{
    const auto netWmName = InternIfExists(connection, "_NET_WM_NAME");
    const auto utf8String = InternIfExists(connection, "UTF8_STRING");
    const auto wmState = InternIfExists(connection, "WM_STATE");
    const auto clientLeader = InternIfExists(connection, "WM_CLIENT_LEADER");
    const auto netWmPid = InternIfExists(connection, "_NET_WM_PID");
    Atoms atoms;
    atoms.netWmName = AtomOf(connection, netWmName);
    atoms.utf8String = AtomOf(connection, utf8String);
    atoms.owner.wmState = AtomOf(connection, wmState);
    atoms.owner.clientLeader = AtomOf(connection, clientLeader);
    atoms.owner.netWmPid = AtomOf(connection, netWmPid);
    return atoms;
}

std::vector<xcb_window_t> Roots(xcb_connection_t* connection)
{
    std::vector<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it))
        roots.push_back(it.data->root);
    return roots;
}

std::vector<xcb_window_t> ChildrenOf(xcb_connection_t* connection,
                                     const std::vector<xcb_window_t>& parents)
{
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(parents.size());
    for (const xcb_window_t parent : parents)
        cookies.push_back(xcb_query_tree(connection, parent));
    std::vector<xcb_window_t> children;
    for (const auto cookie : cookies) {
        XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, cookie, nullptr));
        if (!reply)
            continue;  // the window went away meanwhile
        const xcb_window_t* first = xcb_query_tree_children(reply.get());
        children.insert(children.end(), first, first + xcb_query_tree_children_length(reply.get()));
    }
    return children;
}

std::vector<bool> HaveProperty(xcb_connection_t* connection,
                               const std::vector<xcb_window_t>& windows, xcb_atom_t property)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.push_back(
            xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    std::vector<bool> have;
    have.reserve(windows.size());
    for (const auto cookie : cookies) {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        have.push_back(reply && reply->type != kNoAtom);
    }
    return have;
}

// Every child of a root, mapped or not. A reparenting window manager puts each
// client window into a frame and marks the client with WM_STATE, so below a child
// without WM_STATE the first windows with it are top-level windows too.
std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* connection, xcb_atom_t wmState)
{
    std::vector<xcb_window_t> topLevel = ChildrenOf(connection, Roots(connection));
    if (wmState == kNoAtom)
        return topLevel;
    std::vector<xcb_window_t> level = topLevel;
    bool rootChildren = true;
    while (!level.empty()) {
        const std::vector<bool> marked = HaveProperty(connection, level, wmState);
        std::vector<xcb_window_t> unmarked;
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (!marked[i])
                unmarked.push_back(level[i]);
            else if (!rootChildren)
                topLevel.push_back(level[i]);
        }
        level = ChildrenOf(connection, unmarked);
        rootChildren = false;
    }
    return topLevel;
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

struct TitleRequest {
    std::optional<xcb_get_property_cookie_t> netWmName;  // none when no client interned the atom
    xcb_get_property_cookie_t wmName;
};

TitleRequest RequestTitle(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms)
{
    TitleRequest request{std::nullopt, RequestProperty(connection, window, XCB_ATOM_WM_NAME)};
    if (atoms.netWmName != kNoAtom)
        request.netWmName = RequestProperty(connection, window, atoms.netWmName);
    return request;
}

XcbReply<xcb_get_property_reply_t> TextReply(xcb_connection_t* connection,
                                             xcb_get_property_cookie_t cookie)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (reply && (reply->format != 8 || reply->type == kNoAtom))
        reply.reset();
    return reply;
}

// _NET_WM_NAME (UTF-8) when the window has it, else WM_NAME: Latin-1 as STRING,
// and COMPOUND_TEXT read as Latin-1, which it is for the characters of Latin-1.
std::optional<std::u32string> FoldedTitle(xcb_connection_t* connection, const TitleRequest& request,
                                          const Atoms& atoms)
{
    XcbReply<xcb_get_property_reply_t> wmName = TextReply(connection, request.wmName);
    if (request.netWmName) {
        XcbReply<xcb_get_property_reply_t> netWmName = TextReply(connection, *request.netWmName);
        if (netWmName && netWmName->type == atoms.utf8String)
            return FoldedFromUtf8(ValueOf(netWmName.get()));
    }
    if (!wmName)
        return std::nullopt;
    if (wmName->type == atoms.utf8String)
        return FoldedFromUtf8(ValueOf(wmName.get()));
    return FoldedFromLatin1(ValueOf(wmName.get()));
}

}  // namespace

HWND FindWindowA(const char* className, const char* windowName)
{
    // X11 keeps nothing like a registered window class: a class name finds nothing.
    if (className != nullptr || windowName == nullptr)
        return 0;
    const XcbConnection connection = ConnectToDisplay().connection;
    if (!connection)
        return 0;
    const Atoms atoms = InternAtoms(connection.get());
    const std::vector<xcb_window_t> windows =
        TopLevelWindows(connection.get(), atoms.owner.wmState);

    // All requests go out before the first reply is read: one round trip, not one per window.
    std::vector<TitleRequest> requests;
    requests.reserve(windows.size());
    for (const xcb_window_t window : windows)
        requests.push_back(RequestTitle(connection.get(), window, atoms));

    const std::u32string wanted = FoldedFromWindows1252(windowName);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (FoldedTitle(connection.get(), requests[i], atoms) == wanted
            && MayBeFound(connection.get(), windows[i], atoms.owner))
            return windows[i];  // the replies still pending go with the connection
    }
    return 0;
}
