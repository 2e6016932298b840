// The calls of ddeml.h for conversation lists, reconnects and the handles a program keeps.

#include "dde/ddeml.h"

#include <algorithm>

#include "dde/client/dde_client.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_instance.h"

namespace {

CONVCONTEXT ContextOr(const CONVCONTEXT* context)
{
    if (context != nullptr)
        return *context;
    CONVCONTEXT defaults{};
    defaults.cb = sizeof defaults;
    defaults.iCodePage = CP_WINANSI;
    return defaults;
}

// The same partner, service and topic: a conversation that the list has already.
bool Repeats(const DdeConversation* a, const DdeConversation* b)
{
    return a->peer == b->peer && a->service == b->service && a->topic == b->topic;
}

// The links of an ended conversation, each started again as it was on the new one, with the
// connect's bound; one that the server refuses now is not there.
void StartLinksAgain(dde::Instance& instance, const std::vector<dde::AdviseLink>& links,
                     HCONV conversation)
{
    const DWORD timeoutMs = DWORD(instance.connectTimeoutUs() / 1000);
    for (const dde::AdviseLink& link : links) {
        // Each start waits: the new conversation may end meanwhile.
        DdeConversation* again = instance.findConversation(conversation);
        if (again == nullptr || again->isEnded())
            return;
        const dde::StringRef item(instance, link.item);
        DWORD result = 0;
        dde::Transaction::start(*again, XTYP_ADVSTART | (link.warm ? XTYPF_NODATA : 0), item.get(),
                                link.format, {}, timeoutMs, &result);
    }
}

}  // namespace

HCONVLIST DdeConnectList(DWORD instance, HSZ service, HSZ topic, HCONVLIST list,
                         CONVCONTEXT* context)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return nullptr;
    DdeConversationList* existing = dde::LiveList(list);
    if ((service != nullptr && !found->ownsString(service))
        || (topic != nullptr && !found->ownsString(topic))
        || (context != nullptr && context->cb != sizeof(CONVCONTEXT))
        || (list != nullptr && (existing == nullptr || found->findList(list) != existing))) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (found->busLost()) {
        found->fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    std::vector<DdeConversation*> opened = dde::WildConnect(
        *found, found->findString(service), found->findString(topic), ContextOr(context), true);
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
}

HCONV DdeQueryNextServer(HCONVLIST list, HCONV previous)
{
    DdeConversationList* live = dde::LiveList(list);
    if (live == nullptr)
        return nullptr;
    const std::vector<DdeConversation*>& held = live->conversations;
    if (previous == nullptr)
        return held.empty() ? nullptr : held.front()->handle;
    const auto at = std::find_if(held.begin(), held.end(), [previous](const auto* conversation) {
        return conversation->handle == previous;
    });
    return at == held.end() || at + 1 == held.end() ? nullptr : (*(at + 1))->handle;
}

BOOL DdeDisconnectList(HCONVLIST list)
{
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
}

HCONV DdeReconnect(HCONV conversation)
{
    DdeConversation* live = dde::LiveConversation(conversation);
    dde::Instance* instance = dde::InstanceOfLive(live);
    if (instance == nullptr)
        return nullptr;
    if (!live->isClient || !live->isEnded()) {
        instance->fail(DMLERR_INVALIDPARAMETER);
        return nullptr;
    }
    if (instance->busLost()) {
        instance->fail(DMLERR_SYS_ERROR);
        return nullptr;
    }
    // Its handles are released when the ended conversation is retired: hold them meanwhile.
    const dde::StringRef service(*instance, live->service->text);
    const dde::StringRef topic(*instance, live->topic->text);
    DdeConversation* again = dde::Connect(*instance, service.get(), topic.get(), live->context);
    if (again == nullptr)
        return nullptr;
    again->user = live->user;
    StartLinksAgain(*instance, live->links, again->handle);
    return again->handle;
}

BOOL DdeKeepStringHandle(DWORD instance, HSZ handle)
{
    dde::Instance* found = dde::FindInstance(instance);
    if (found == nullptr)
        return 0;
    DdeString* live = found->findString(handle);
    if (live == nullptr) {
        found->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    ++live->references;
    ++live->programReferences;
    return 1;
}

BOOL DdeSetUserHandle(HCONV conversation, DWORD transaction, ULONG_PTR user)
{
    DdeConversation* live = dde::LiveConversation(conversation);
    dde::Instance* instance = dde::InstanceOfLive(live);
    if (instance == nullptr)
        return 0;
    if (transaction == QID_SYNC) {
        live->user = user;
        return 1;
    }
    dde::Transaction* found = dde::FindTransaction(*live, transaction);
    if (found == nullptr) {
        instance->fail(DMLERR_INVALIDPARAMETER);
        return 0;
    }
    found->setUser(user);
    return 1;
}

BOOL DdeImpersonateClient(HCONV conversation)
{
    if (dde::Instance* instance = dde::InstanceOfLive(dde::LiveConversation(conversation)))
        instance->fail(DMLERR_INVALIDPARAMETER);
    return 0;
}

BOOL DdeSetQualityOfService(HWND, const SECURITY_QUALITY_OF_SERVICE* quality,
                            PSECURITY_QUALITY_OF_SERVICE previous)
{
    if (quality == nullptr)
        return 0;
    if (previous != nullptr) {
        constexpr int kSecurityImpersonation = 2;
        *previous = SECURITY_QUALITY_OF_SERVICE{sizeof(SECURITY_QUALITY_OF_SERVICE),
                                                kSecurityImpersonation, 0, TRUE};
    }
    return 1;
}
