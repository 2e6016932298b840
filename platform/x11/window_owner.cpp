/*
 * Judges from four properties and the map state whether a title search may return a window.
 * MayBeFound sends its requests before it reads the first reply, so a window costs one round trip
 * instead of five. An atom that does not exist passes through Request and Reply as an empty cookie
 * and a null reply, which FirstWord and Text turn into no value or an empty text.
 */
#include "window_owner.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "xcb_handles.h"

namespace {

// Counted in 32-bit units, as xcb_get_property takes its length: at most 256 bytes of the host
// name are read.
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
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(connection, *cookie, nullptr));
}

std::optional<std::uint32_t> FirstWord(const xcb_get_property_reply_t* reply)
{
    // The format is the property's unit in bits, while the value's length is in bytes: 4 is one
    // whole word.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
}

std::string_view Text(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            std::size_t(xcb_get_property_value_length(reply))};
}

bool IsThisMachine(std::string_view machine)
{
    // The last byte is kept out of gethostname's reach and stays zero, so that a name cut short is
    // still terminated.
    char host[HOST_NAME_MAX + 1] = {};
    return gethostname(host, sizeof host - 1) == 0 && !machine.empty() && machine == host;
}

}  // namespace

bool MayBeFound(xcb_connection_t* connection, xcb_window_t window, const OwnerAtoms& atoms)
{
    const auto pid = Request(connection, window, atoms.netWmPid, 1);
    const auto machine = Request(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, kMaxMachineWords);
    const auto leader = Request(connection, window, atoms.clientLeader, 1);
    const auto state = Request(connection, window, atoms.wmState, 1);
    const auto attributes = xcb_get_window_attributes(connection, window);

    const XcbReply<xcb_get_property_reply_t> pidReply = Reply(connection, pid);
    const XcbReply<xcb_get_property_reply_t> machineReply = Reply(connection, machine);
    const XcbReply<xcb_get_property_reply_t> leaderReply = Reply(connection, leader);
    const XcbReply<xcb_get_property_reply_t> stateReply = Reply(connection, state);
    const XcbReply<xcb_get_window_attributes_reply_t> attributesReply(
        xcb_get_window_attributes_reply(connection, attributes, nullptr));

    const std::optional<std::uint32_t> ownerPid = FirstWord(pidReply.get());
    // A process id is unique only within one machine, and a display can show clients of several.
    // Without a machine name the window is therefore not taken for our own.
    if (ownerPid && *ownerPid == std::uint32_t(getpid()) && IsThisMachine(Text(machineReply.get())))
        return false;
    // An absent property compares unequal to any window id, so a window without a leader does not
    // lead itself.
    const bool leadsItself = FirstWord(leaderReply.get()) == window;
    const bool shown = attributesReply && attributesReply->map_state != XCB_MAP_STATE_UNMAPPED;
    // A reply also comes for a window without the property; its type is then NONE.
    const bool managed = stateReply && stateReply->type != XCB_ATOM_NONE;
    // Only a window that leads itself and is neither shown nor managed is refused here. If it
    // vanished and no reply succeeded, the result is true.
    return !leadsItself || shown || managed;
}
