#pragma once
// How DDE names appear on the bus (docs/protocol.md): case folded, escaped, reversible.

#include <optional>
#include <string>
#include <string_view>

#include "dde/core/dde_bounds.h"

namespace dde {

inline constexpr std::string_view kServicePrefix = "org.velmo.Dde.Service.";
inline constexpr std::string_view kTopicRoot = "/org/velmo/Dde/Topic";
inline constexpr std::string_view kConversationRoot = "/org/velmo/Dde/Conversation";

// ASCII letters to lower case, every other byte unchanged.
std::string FoldCase(std::string_view name);
// Keeps [a-z0-9] (a leading digit excepted) and writes every other byte as
// "_" and two upper-case hex digits; the empty name is "_".
// The result is a valid bus name element and a valid object path element.
std::string EscapeName(std::string_view name);
// The inverse of EscapeName(FoldCase(name)); nothing for a text that no name escapes to.
std::optional<std::string> UnescapeName(std::string_view element);

// Nothing when the bus name would pass kMaxBusNameLength.
std::optional<std::string> ServiceBusName(std::string_view service);
// The inverse of ServiceBusName: nothing for a bus name that it never makes, a longer one too.
std::optional<std::string> ServiceFromBusName(std::string_view busName);
// A server instance's own name for one of its services: the service, then the unique bus name
// of its connection in parentheses ("velmo(:1.42)"), a service name of its own on the bus.
std::string InstanceServiceName(std::string_view service, std::string_view uniqueName);
struct InstanceName {
    std::string service;
    std::string owner;  // the unique bus name it names
};
// The parts of an instance's own name; nothing for any other name.
std::optional<InstanceName> SplitInstanceName(std::string_view name);
// The service that a bus name serves: ServiceFromBusName's, a server's own name counting as its
// service's.
std::optional<std::string> ServedService(std::string_view busName);

std::string TopicPath(std::string_view topic);
std::optional<std::string> TopicFromPath(std::string_view path);

}  // namespace dde
