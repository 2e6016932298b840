#pragma once
// Owning handles for libxcb's connection and replies.

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

struct XcbReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};

// Every xcb reply is malloc'ed by the library and must be freed by the caller.
template<typename T> using XcbReply = std::unique_ptr<T, XcbReplyFree>;

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;
