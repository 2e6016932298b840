#pragma once
// Our D-Bus interface, declared once (docs/protocol.md). The server's vtables, the client's
// calls, the bus monitor of ddectl and the test that compares a live server's introspection with
// the document all take their names and signatures from here.

namespace dde::protocol {

struct Method {
    const char* name;
    const char* in;   // signature of the arguments
    const char* out;  // signature of the reply
};

struct Signal {
    const char* name;
    const char* signature;
};

// Served by a topic object: /org/velmo/Dde/Topic/NAME and the paths below it.
inline constexpr const char* kTopicInterface = "org.velmo.Dde.Topic";
inline constexpr Method kConnect{"Connect", "uuiuu", "o"};
// Connect with the client's spelling of the service and the topic (Windows-1252 bytes, so not
// D-Bus strings), which the bus names fold.
inline constexpr Method kConnectNamed{"ConnectNamed", "ayayuuiuu", "o"};
// The conversations that a server opens for a wildcard: its service, topic and path each. At
// /org/velmo/Dde/Topic itself any topic; an empty service spelling: the client named none.
inline constexpr Method kWildConnect{"WildConnect", "ayayuuiuu", "a(ayayo)"};

// Served by a conversation object: /org/velmo/Dde/Conversation/N.
inline constexpr const char* kConversationInterface = "org.velmo.Dde.Conversation";
inline constexpr Method kExecute{"Execute", "ayu", "u"};
inline constexpr Method kDisconnect{"Disconnect", "", ""};
inline constexpr Signal kDisconnected{"Disconnected", ""};

// Data transactions and advise loops on a conversation.
inline constexpr Method kRequest{"Request", "ayu", "uayu"};
inline constexpr Method kPoke{"Poke", "ayayu", "u"};
inline constexpr Method kAdviseStart{"AdviseStart", "ayuu", "u"};
inline constexpr Method kAdviseStop{"AdviseStop", "ayu", "u"};
inline constexpr Signal kAdviseData{"AdviseData", "ayuayb"};

// The answer to a call beyond the bound of a blocked conversation's held calls.
inline constexpr const char* kErrorBusy = "org.velmo.Dde.Error.Busy";

}  // namespace dde::protocol
