// The calls of ddeml.h for conversation lists: a conversation with each server that offers a
// service and topic.

#include "dde/ddeml.h"

#include <algorithm>
#include <vector>

#include "dde/api/checks.h"
#include "dde/api/guard.h"
#include "dde/client/dde_client.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_instance.h"

namespace {

// The same partner, service and topic: a conversation that the list has already.
bool Repeats(const DdeConversation* a, const DdeConversation* b)
{
    return a->peer == b->peer && a->service == b->service && a->topic == b->topic;
}

}  // namespace

HCONVLIST DdeConnectList(DWORD instance, HSZ service, HSZ topic, HCONVLIST list,
                         CONVCONTEXT* context)
{
    return dde::Guarded(instance, HCONVLIST(nullptr), [&]() -> HCONVLIST {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return nullptr;
        DdeConversationList* existing = dde::LiveList(list);
        if (!dde::IsNullOrOwn(*found, service) || !dde::IsNullOrOwn(*found, topic)
            || !dde::IsContext(context)
            || (list != nullptr && (existing == nullptr || found->findList(list) != existing))) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        if (!dde::HasBus(*found))
            return nullptr;
        std::vector<DdeConversation*> opened =
            dde::WildConnect(*found, found->findString(service), found->findString(topic),
                             dde::ContextOr(context), true);
        DdeConversationList* target = existing != nullptr ? existing : found->makeList();
        // Ended ones left the list when they ended; the list keeps its own of any repeated pair.
        for (DdeConversation* conversation : opened) {
            const auto& held = target->conversations;
            if (std::any_of(held.begin(), held.end(), [conversation](const DdeConversation* other) {
                    return Repeats(other, conversation);
                }))
                dde::DisconnectFromHere(conversation);
            else if (found->isLive(*conversation)) {
                target->conversations.push_back(conversation);
                conversation->list = target->handle;
            }
        }
        if (target->conversations.empty()) {
            found->releaseList(target);
            found->failConnect();
            return nullptr;
        }
        return target->handle;
    });
}

HCONV DdeQueryNextServer(HCONVLIST list, HCONV previous)
{
    return dde::Guarded(dde::InstanceIdOf(list), HCONV(nullptr), [&]() -> HCONV {
        DdeConversationList* live = dde::LiveList(list);
        if (live == nullptr)
            return nullptr;
        const std::vector<DdeConversation*>& held = live->conversations;
        if (previous == nullptr)
            return held.empty() ? nullptr : held.front()->handle;
        const auto at =
            std::find_if(held.begin(), held.end(), [previous](const auto* conversation) {
                return conversation->handle == previous;
            });
        return at == held.end() || at + 1 == held.end() ? nullptr : (*(at + 1))->handle;
    });
}

BOOL DdeDisconnectList(HCONVLIST list)
{
    return dde::Guarded(dde::InstanceIdOf(list), BOOL(0), [&]() -> BOOL {
        DdeConversationList* live = dde::LiveList(list);
        if (live == nullptr)
            return 0;
        dde::Instance* instance = dde::InstanceOf(list);
        // Each one leaves the list as it ends. One that its partner ended is inside its
        // XTYP_DISCONNECT callback now, and goes when that returns.
        while (!live->conversations.empty()) {
            DdeConversation* last = live->conversations.back();
            if (last->isEnded())
                live->conversations.pop_back();
            else
                dde::DisconnectFromHere(last);
        }
        instance->releaseList(live);
        return 1;
    });
}
