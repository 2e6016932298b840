#include "link/server_link.h"

#include "link/link_view.h"
#include "platform/conv/client_conversation.h"

void ConnectToServer(ClientConversation& conversation, const WindowSearch& serverWindowExists,
                     bool& linkOpen, LinkView& view)
{
    // Without the server's window nothing is done on the DDE side: an open
    // conversation stays open.
    if (!serverWindowExists(kServerWindowTitle)) {
        linkOpen = false;
        view.setStatusLine(kServerMissingText);
        return;
    }
    conversation.SetLink(kServerService, kServerTopic);
    if (conversation.OpenLink()) {
        linkOpen = true;
        view.setStatusLine(kLinkOpenText);
    } else {
        linkOpen = false;
        view.setStatusLine(kLinkClosedText);
    }
}

void DisconnectFromServer(ClientConversation& conversation, bool& linkOpen, LinkView& view)
{
    conversation.CloseLink();
    linkOpen = false;
    view.setStatusLine(kLinkClosedText);
}

void ConversationEnded(bool& linkOpen, LinkView& view)
{
    linkOpen = false;
    view.setStatusLine(kLinkClosedText);
}
