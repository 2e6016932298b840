#pragma once
// What the client's server link needs of a DDE client conversation.

#include <string>

class ClientConversation {
public:
    // Closes the link first (raising the close notice when a conversation was
    // open), then records the service and topic for the next opening.
    virtual void SetLink(const std::string& service, const std::string& topic) = 0;
    // Opens a conversation with the recorded names; false when one is already
    // open or nobody accepts.
    virtual bool OpenLink() = 0;
    // Ends an open conversation, raising the close notice first, and forgets the names.
    virtual void CloseLink() = 0;
    // Starts an execute request of command and its NUL without waiting for the
    // server's answer; true when the request was started.
    virtual bool ExecuteMacro(const char* command) = 0;

protected:
    ~ClientConversation() = default;
};
