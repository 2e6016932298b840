/*
 * Decides from a window's properties whether FindWindowA may return it. RequestOwner sends its
 * questions without waiting, so a caller can send them for many windows at once; MayBeFound later
 * collects the replies and asks more only where they leave doubt. A property that was not asked,
 * is absent or failed to arrive ends as an empty value, so all three count the same.
 */
#include "window_owner.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "xcb_handles.h"

namespace {

// Property lengths are requested in units of 4 bytes, so this allows 256 bytes.
constexpr std::uint32_t kMaxMachineWords = 64;

// Asked only for an atom that some client has interned: another is on no window.
std::optional<xcb_get_property_cookie_t> Request(xcb_connection_t* connection, xcb_window_t window,
                                                 xcb_atom_t property, std::uint32_t words)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
}

XcbReply<xcb_get_property_reply_t> Reply(xcb_connection_t* connection,
                                         const std::optional<xcb_get_property_cookie_t>& cookie)
{
    if (!cookie)
        return nullptr;
    // A window destroyed since the request brings an error instead of a reply. With no error
    // pointer given, xcb discards it and returns null, which FirstWord and Text accept.
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, *cookie, nullptr));
}

std::optional<std::uint32_t> FirstWord(const xcb_get_property_reply_t* reply)
{
    // An absent property has format 0 and stops here too.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
}

std::string_view Text(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    // The view points into the reply, which must outlive it.
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            std::size_t(xcb_get_property_value_length(reply))};
}

bool IsThisMachine(std::string_view machine)
{
    // The zeroed last byte is withheld from gethostname, so the name stays terminated even when
    // cut.
    char host[HOST_NAME_MAX + 1] = {};
    // The match is exact: a window from "box.lan" is not on host "box".
    return gethostname(host, sizeof host - 1) == 0 && !machine.empty() && machine == host;
}

bool IsOnThisMachine(xcb_connection_t* connection, xcb_window_t window)
{
    const XcbReply<xcb_get_property_reply_t> machine = Reply(
        connection, Request(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, kMaxMachineWords));
    return IsThisMachine(Text(machine.get()));
}

bool IsMapped(xcb_connection_t* connection, xcb_window_t window)
{
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    // A mapped window below an unmapped parent is unviewable, which still counts as mapped.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

}  // namespace

OwnerRequest RequestOwner(xcb_connection_t* connection, xcb_window_t window,
                          const OwnerAtoms& atoms)
{
    return {Request(connection, window, atoms.netWmPid, 1),
            Request(connection, window, atoms.clientLeader, 1)};
}

bool MayBeFound(xcb_connection_t* connection, xcb_window_t window, const OwnerRequest& request,
                bool managed)
{
    const XcbReply<xcb_get_property_reply_t> pidReply = Reply(connection, request.pid);
    const XcbReply<xcb_get_property_reply_t> leaderReply = Reply(connection, request.leader);

    const std::optional<std::uint32_t> ownerPid = FirstWord(pidReply.get());
    // Process ids repeat across machines: a remote client may also be 4211. The machine is asked
    // only after the ids agree, which saves the round trip for other windows.
    if (ownerPid && *ownerPid == std::uint32_t(getpid()) && IsOnThisMachine(connection, window))
        return false;
    // An empty optional equals no window id, so a window without a leader does not lead itself.
    const bool leadsItself = FirstWord(leaderReply.get()) == window;
    return !leadsItself || managed || IsMapped(connection, window);
}
