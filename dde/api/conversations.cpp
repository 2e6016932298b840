// The calls of ddeml.h for one conversation: its connect, end and reconnect, what it tells, its
// user handle and its callbacks.

#include "dde/ddeml.h"

#include <vector>

#include "dde/api/checks.h"
#include "dde/api/guard.h"
#include "dde/client/dde_client.h"
#include "dde/client/dde_transaction.h"
#include "dde/core/dde_blocking.h"
#include "dde/core/dde_conversation.h"
#include "dde/core/dde_instance.h"

namespace {

// The links of an ended conversation, each started again as it was on the new one, with the
// connect's bound; one that the server refuses now is not there.
void StartLinksAgain(dde::Instance& instance, const std::vector<dde::AdviseLink>& links,
                     HCONV conversation)
{
    // The timeout is held in microseconds and a transaction takes milliseconds: 5,000,000 becomes
    // 5000, and a remainder under 1000 is dropped.
    const DWORD timeoutMs = DWORD(instance.connectTimeoutUs() / 1000);
    for (const dde::AdviseLink& link : links) {
        // Each start waits: the new conversation may end meanwhile.
        DdeConversation* again = instance.findConversation(conversation);
        // The conversation is looked up by handle on each turn, since a pointer kept across a wait
        // could be stale. Once it has ended, the remaining links are given up.
        if (again == nullptr || again->isEnded())
            return;
        const dde::StringRef item(instance, link.item);
        DWORD result = 0;
        // A warm link adds XTYPF_NODATA, a hot one starts with plain XTYP_ADVSTART. The outcome is
        // not tested, so one refused link does not stop those after it.
        dde::Transaction::start(*again, XTYP_ADVSTART | (link.warm ? XTYPF_NODATA : 0), item.get(),
                                link.format, {}, timeoutMs, &result);
    }
}

}  // namespace

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, CONVCONTEXT* context)
{
    return dde::Guarded(instance, HCONV(nullptr), [&]() -> HCONV {
        dde::Instance* found = dde::FindInstance(instance);
        // With no instance there is nowhere to record an error, so the null result is all the
        // caller gets.
        if (found == nullptr)
            return nullptr;
        // A null service or topic is a wildcard.
        if (!dde::IsNullOrOwn(*found, service) || !dde::IsNullOrOwn(*found, topic)
            || !dde::IsContext(context)) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        if (!dde::HasBus(*found))
            return nullptr;
        // The check above has already refused handles of other instances, so a null string from
        // here on means a wildcard and not a bad handle.
        DdeString* serviceString = found->findString(service);
        DdeString* topicString = found->findString(topic);
        const CONVCONTEXT used = dde::ContextOr(context);
        // One wildcard is enough to take the search among offered pairs; the direct connect needs
        // both names.
        const DdeConversation* made =
            serviceString == nullptr || topicString == nullptr
                ? dde::ConnectFirstOffered(*found, serviceString, topicString, used)
                : dde::Connect(*found, serviceString, topicString, used);
        return made != nullptr ? made->handle : nullptr;
    });
}

// A handle that is still live but already ended counts as success, so a call from inside the
// XTYP_DISCONNECT callback returns 1 without ending the conversation twice.
BOOL DdeDisconnect(HCONV conversation)
{
    return dde::Guarded(dde::InstanceIdOf(conversation), BOOL(0), [&]() -> BOOL {
        DdeConversation* live = dde::LiveConversation(conversation);
        if (live == nullptr) {
            dde::FailUnknownHandle();
            return 0;
        }
        // Already ended by the partner: its XTYP_DISCONNECT callback is running now.
        if (!live->isEnded())
            dde::DisconnectFromHere(live);
        return 1;
    });
}

// Opens a new conversation with the service, topic and context of an ended one, then carries over
// its user value and links. The caller gets a new handle; the old one is not revived.
HCONV DdeReconnect(HCONV conversation)
{
    return dde::Guarded(dde::InstanceIdOf(conversation), HCONV(nullptr), [&]() -> HCONV {
        DdeConversation* live = dde::LiveConversation(conversation);
        dde::Instance* instance = dde::InstanceOfLive(live);
        if (instance == nullptr)
            return nullptr;
        // Only the client side can reconnect, and only after the end: a server's handle or a
        // conversation still connected is refused.
        if (!live->isClient || !live->isEnded()) {
            instance->fail(DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        if (!dde::HasBus(*instance))
            return nullptr;
        // Its handles are released when the ended conversation is retired: hold them meanwhile.
        const dde::StringRef service(*instance, live->service->text);
        const dde::StringRef topic(*instance, live->topic->text);
        DdeConversation* again = dde::Connect(*instance, service.get(), topic.get(), live->context);
        if (again == nullptr)
            return nullptr;
        // Set before the links start, because each start waits and the new conversation should
        // carry its user value by then.
        again->user = live->user;
        StartLinksAgain(*instance, live->links, again->handle);
        return again->handle;
    });
}

UINT DdeQueryConvInfo(HCONV conversation, DWORD transaction, CONVINFO* info)
{
    return dde::Guarded(dde::InstanceIdOf(conversation), UINT(0), [&]() -> UINT {
        DdeConversation* live = dde::LiveConversation(conversation);
        dde::Instance* instance = dde::InstanceOfLive(live);
        if (instance == nullptr) {
            dde::FailUnknownHandle();
            return 0;
        }
        // 0 stands for QID_SYNC too, as it did in earlier versions of this library.
        const bool ofConversation = transaction == QID_SYNC || transaction == 0;
        // A larger cb is accepted, but only sizeof(CONVINFO) bytes are written. The caller must
        // set cb before the call.
        if (info == nullptr || info->cb < sizeof(CONVINFO)) {
            instance->fail(DMLERR_INVALIDPARAMETER);
            return 0;
        }
        // From here on, a null asked means that the query is about the conversation itself; an
        // unknown transaction id has its own error just below.
        const dde::Transaction* asked =
            ofConversation ? nullptr : dde::FindTransaction(*live, transaction);
        if (!ofConversation && asked == nullptr) {
            instance->fail(DMLERR_UNFOUND_QUEUE_ID);
            return 0;
        }
        // Clearing the struct also wipes cb, so the caller's value is saved first and put back.
        // Fields not set further down stay zero or null.
        const DWORD size = info->cb;
        *info = CONVINFO{};
        info->cb = size;
        // The user value belongs to the transaction when one is asked about, while the last error
        // is the conversation's in both cases.
        info->hUser = asked != nullptr ? asked->user() : live->user;
        info->wLastError = live->lastError;
        // A client has no service of its own: a server's partner is named by its unique bus name.
        if (!live->isClient && live->partner == nullptr)
            live->partner = instance->makeString(live->peer);
        // The partner string of a server's conversation is made on the first query and kept, so
        // later queries give the same handle. On the client side the partner is the service
        // itself.
        info->hszSvcPartner = live->isClient ? live->service->handle : live->partner->handle;
        info->hszServiceReq = live->service->handle;
        info->hszTopic = live->topic->handle;
        info->ConvCtxt = live->context;
        // Both sides always use this library: the partner is local in DDE's sense.
        info->wStatus = (live->isEnded() ? ST_TERMINATED : ST_CONNECTED) | ST_ISLOCAL
                        | (live->isClient ? ST_CLIENT : 0) | (live->isSelf ? ST_ISSELF : 0);
        info->wStatus |=
            (live->isBlocked() ? ST_BLOCKED : 0) | (live->blocksAfterNext() ? ST_BLOCKNEXT : 0);
        // This is the conversation's own state; a query about a transaction replaces it below.
        info->wConvst = live->isEnded() ? XST_NULL : XST_CONNECTED;
        info->wStatus |= live->links.empty() ? 0 : ST_ADVISE;
        // Its list may have been freed since: the handle tells.
        if (instance->findList(live->list) != nullptr) {
            // hConvList is filled only together with ST_INLIST, so a freed list leaves it null.
            info->wStatus |= ST_INLIST;
            info->hConvList = live->list;
        }
        // Item, format and type have a meaning only for a transaction; for the conversation they
        // keep the zeros from the clearing above.
        if (asked != nullptr) {
            info->hszItem = asked->item() != nullptr ? asked->item()->handle : nullptr;
            info->wFmt = asked->format();
            info->wType = asked->type();
            info->wConvst = asked->state();
        }
        return UINT(sizeof(CONVINFO));
    });
}

BOOL DdeSetUserHandle(HCONV conversation, DWORD transaction, ULONG_PTR user)
{
    return dde::Guarded(dde::InstanceIdOf(conversation), BOOL(0), [&]() -> BOOL {
        DdeConversation* live = dde::LiveConversation(conversation);
        dde::Instance* instance = dde::InstanceOfLive(live);
        if (instance == nullptr)
            return 0;
        // Only QID_SYNC names the conversation here. A 0 is looked up as a transaction id, unlike
        // in DdeQueryConvInfo.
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
    });
}

BOOL DdeEnableCallback(DWORD instance, HCONV conversation, UINT command)
{
    return dde::Guarded(instance, BOOL(0), [&]() -> BOOL {
        dde::Instance* found = dde::FindInstance(instance);
        if (found == nullptr)
            return 0;
        DdeConversation* live = dde::LiveConversation(conversation);
        const bool known = command == EC_ENABLEALL || command == EC_ENABLEONE
                           || command == EC_DISABLE || command == EC_QUERYWAITING;
        // A null conversation is valid and means all those of the instance. A handle that is given
        // must be live and belong to this very instance, or the command would reach another
        // instance's conversation.
        if (!known || (conversation != nullptr && (live == nullptr || live->instance != found))) {
            found->fail(DMLERR_INVALIDPARAMETER);
            return 0;
        }
        if (live != nullptr)
            return dde::EnableCallback(*live, command) ? 1 : 0;
        bool waiting = false;
        // EnableCallback stands first in the expression so that it runs for every conversation;
        // with waiting first, the short circuit would skip the rest after the first true.
        for (DdeConversation* each : found->conversations())
            waiting = dde::EnableCallback(*each, command) || waiting;
        // Applied to the whole instance, the commands other than EC_QUERYWAITING return 1 even
        // when it has no conversations. The query returns 1 if at least one conversation reported
        // true.
        return command != EC_QUERYWAITING || waiting ? 1 : 0;
    });
}

BOOL DdeSetQualityOfService(HWND, const SECURITY_QUALITY_OF_SERVICE* quality,
                            PSECURITY_QUALITY_OF_SERVICE previous)
{
    // The call names no instance, hence the 0.
    return dde::Guarded(0, BOOL(0), [&]() -> BOOL {
        if (quality == nullptr)
            return 0;
        // The given quality is only tested for null and not stored, so previous receives the same
        // fixed values on each call.
        if (previous != nullptr) {
            constexpr int kSecurityImpersonation = 2;
            *previous = SECURITY_QUALITY_OF_SERVICE{sizeof(SECURITY_QUALITY_OF_SERVICE),
                                                    kSecurityImpersonation, 0, TRUE};
        }
        return 1;
    });
}
