/*
 * Lets an instance converse with a service it serves itself, by calling its own callback where a
 * bus call would otherwise go. ConnectSelf asks that callback first and builds the linked pair of
 * conversations only once it accepts. ServeSelf then goes from the client side through otherSide
 * to the server side and turns the callback's return value into a status word and data. A callback
 * can end conversations, so both functions check what is still alive after calling one.
 */
#include "dde/core/dde_self.h"

#include "dde/client/dde_client.h"
#include "dde/core/dde_answers.h"
#include "dde/server/dde_server_data.h"

namespace dde {

namespace {

// Both sides name the instance's own connection as their partner.
DdeConversation* MakeSide(Instance& instance, bool isClient, DdeString* service, DdeString* topic,
                          const CONVCONTEXT& context)
{
    auto made = std::make_unique<DdeConversation>();
    made->instance = &instance;
    made->isClient = isClient;
    made->service = instance.makeString(service->text);
    made->topic = instance.makeString(topic->text);
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(instance.bus(), &unique) >= 0)
        made->peer = unique;
    made->context = context;
    return instance.addConversation(std::move(made));
}

}  // namespace

bool IsOwnService(Instance& instance, const std::string& busName)
{
    // Tested first, so a name this instance does not serve costs no owner lookup.
    if (!instance.isServing(busName))
        return false;
    const char* unique = nullptr;
    const std::optional<std::string> owner = OwnerOf(instance, busName);
    return owner && sd_bus_get_unique_name(instance.bus(), &unique) >= 0 && *owner == unique;
}

DdeConversation* ConnectSelf(Instance& instance, DdeString* service, DdeString* topic,
                             const CONVCONTEXT& context)
{
    // The callback gets a pointer to this copy; what it writes there does not reach the two
    // conversations, which are made from context.
    CONVCONTEXT passed = context;
    const bool accepted = !instance.refusesSelfConnections()
                          && instance.call(XTYP_CONNECT, 0, nullptr, topic, service, nullptr,
                                           reinterpret_cast<ULONG_PTR>(&passed), 1)
                                 != nullptr;
    // An accepting callback may also have shut the instance down, and then no conversation may be
    // added.
    if (!accepted || instance.isShutDown()) {
        instance.fail(DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    DdeConversation* server = MakeSide(instance, false, service, topic, context);
    DdeConversation* client = MakeSide(instance, true, service, topic, context);
    server->otherSide = client;
    client->otherSide = server;
    server->isSelf = client->isSelf = true;
    // Kept by value, because client may dangle once the confirm's callback has run; the lookup
    // below needs only the handle.
    const HCONV handle = client->handle;
    instance.call(XTYP_CONNECT_CONFIRM, 0, server, server->topic, server->service, nullptr, 0, 1);
    // The confirm's callback may have ended it already.
    client = instance.findConversation(handle);
    if (client == nullptr || client->isEnded()) {
        instance.fail(DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    return client;
}

std::optional<SelfAnswer> ServeSelf(DdeConversation& client, UINT type, DdeString* item,
                                    UINT format, const std::vector<BYTE>& bytes)
{
    DdeConversation* server = client.otherSide;
    if (server == nullptr || server->isEnded())
        return std::nullopt;
    SelfAnswer answer;
    if (server->isBlocked() || server->callbacksRunning > 0) {
        answer.status = DDE_FBUSY;
        return answer;
    }
    Instance& instance = *server->instance;
    const DdeData* data = type == XTYP_REQUEST
                              ? nullptr
                              : instance.makeData(bytes.data(), DWORD(bytes.size()), format, false);
    const HDDEDATA dataHandle = data != nullptr ? data->handle : nullptr;
    const HDDEDATA given = instance.call(type, format, server, server->topic, item, data, 0, 0);
    if (dataHandle != nullptr)
        instance.releaseData(dataHandle);
    // EC_ENABLEONE: that was its one.
    if (instance.isLive(*server) && server->blocksAfterNext())
        server->change(ConversationEvent::DeliveredOne);
    // Tested before the request branch: CBR_BLOCK is non-null (all bits set) but is no data handle
    // to take.
    if (given == CBR_BLOCK) {
        answer.status = DDE_FBUSY;
    } else if (type != XTYP_REQUEST) {
        // A request whose answer yields no data matches no branch and keeps status 0, which is
        // DDE_FNOTPROCESSED, with empty bytes.
        answer.status = StatusOfAnswer(given);
    } else if (std::optional<std::vector<BYTE>> taken = TakeAnswer(instance, given, &format)) {
        answer.status = DDE_FACK;
        answer.bytes = std::move(*taken);
        answer.format = format;
    }
    return answer;
}

}  // namespace dde
