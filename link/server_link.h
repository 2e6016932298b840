#pragma once
// Connecting to the Velmo server, disconnecting, and the notice that the
// conversation has ended. Each keeps linkOpen and the status line in step,
// linkOpen always set first.

#include <functional>

class ClientConversation;
class LinkView;

inline constexpr const char* kServerWindowTitle = "Velmo";
inline constexpr const char* kServerService = "Velmo";
inline constexpr const char* kServerTopic = "DDEServer_VELMO";

inline constexpr const char* kLinkOpenText = "DDE link open with the Velmo server";
inline constexpr const char* kLinkClosedText = "DDE link closed with the Velmo server";
inline constexpr const char* kServerMissingText = "First manually start Velmo.exe!";

// Whether a top-level window with this title exists.
using WindowSearch = std::function<bool(const char* title)>;

void ConnectToServer(ClientConversation& conversation, const WindowSearch& serverWindowExists,
                     bool& linkOpen, LinkView& view);
void DisconnectFromServer(ClientConversation& conversation, bool& linkOpen, LinkView& view);
void ConversationEnded(bool& linkOpen, LinkView& view);
