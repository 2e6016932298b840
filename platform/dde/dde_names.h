#pragma once
// How DDE names appear on the bus (docs/protocol.md): case folded, escaped, reversible.

#include <optional>
#include <string>
#include <string_view>

namespace dde {

inline constexpr std::string_view kServicePrefix = "org.velmo.Dde.Service.";
inline constexpr std::string_view kTopicRoot = "/org/velmo/Dde/Topic";
inline constexpr std::string_view kConversationRoot = "/org/velmo/Dde/Conversation";
inline constexpr std::string_view kTopicInterface = "org.velmo.Dde.Topic";
inline constexpr std::string_view kConversationInterface = "org.velmo.Dde.Conversation";
inline constexpr std::size_t kMaxBusNameLength = 255;

// ASCII letters to lower case, every other byte unchanged.
std::string foldCase(std::string_view name);
// Keeps [a-z0-9] (a leading digit excepted) and writes every other byte as
// "_" and two upper-case hex digits; the empty name is "_".
// The result is a valid bus name element and a valid object path element.
std::string escapeName(std::string_view name);
// The inverse of escapeName(foldCase(name)); nothing for a text that no name escapes to.
std::optional<std::string> unescapeName(std::string_view element);

// Nothing when the bus name would pass 255 characters.
std::optional<std::string> serviceBusName(std::string_view service);
// The inverse of serviceBusName: nothing for a bus name that it never makes, a longer one too.
std::optional<std::string> serviceFromBusName(std::string_view busName);
std::string topicPath(std::string_view topic);
std::optional<std::string> topicFromPath(std::string_view path);

}  // namespace dde
