#include "dde/client/dde_abandon.h"

namespace dde {

bool Abandon(DdeConversation& conversation, DWORD id)
{
    auto found = conversation.pending.find(id);
    if (found == conversation.pending.end())
        return false;
    // Its reply slot goes with it; a forged reply may have left the answer to the late replies.
    conversation.instance->lateReplies().forget(found->second->cookie());
    conversation.pending.erase(found);
    return true;
}

void AbandonAll(DdeConversation& conversation)
{
    while (!conversation.pending.empty())
        Abandon(conversation, conversation.pending.begin()->first);
}

}  // namespace dde
