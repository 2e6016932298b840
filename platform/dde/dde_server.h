#pragma once
// The server side: service names and the objects that answer connects and executes.

#include "platform/dde/dde_instance.h"

namespace dde {

// The largest command an execute may carry, and how many conversations one client may hold.
inline constexpr std::size_t kMaxCommandBytes = 64 * 1024;
inline constexpr std::size_t kMaxConversationsPerClient = 64;

inline constexpr char kErrorRefused[] = "org.velmo.Dde.Error.Refused";
inline constexpr char kErrorTooManyConversations[] = "org.velmo.Dde.Error.TooManyConversations";

bool RegisterService(Instance& instance, HSZ service);
bool UnregisterService(Instance& instance, HSZ service);

}  // namespace dde
