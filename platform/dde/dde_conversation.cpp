// How a conversation ends, on either side.

#include "platform/dde/dde_instance.h"
#include "platform/dde/dde_names.h"

namespace dde {

namespace {

void TellServer(DdeConversation* conversation)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(conversation->instance->bus(), &raw,
                                       conversation->peer.c_str(), conversation->path.c_str(),
                                       kConversationInterface.data(), "Disconnect")
        < 0)
        return;
    MessagePtr message(raw);
    sd_bus_message_set_auto_start(raw, 0);
    sd_bus_message_set_expect_reply(raw, 0);
    sd_bus_send(conversation->instance->bus(), raw, nullptr);
}

void TellClient(DdeConversation* conversation)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(conversation->instance->bus(), &raw, conversation->path.c_str(),
                                  kConversationInterface.data(), "Disconnected")
        < 0)
        return;
    MessagePtr message(raw);
    // Addressed to its client alone: nobody else learns of the conversation.
    sd_bus_message_set_destination(raw, conversation->peer.c_str());
    sd_bus_send(conversation->instance->bus(), raw, nullptr);
}

}  // namespace

void DisconnectFromHere(DdeConversation* conversation)
{
    Instance* instance = conversation->instance;
    if (!instance->busLost()) {
        if (conversation->isClient)
            TellServer(conversation);
        else
            TellClient(conversation);
    }
    instance->retire(conversation);
    instance->rearm();
}

void EndedByPartner(DdeConversation* conversation, UINT pendingError)
{
    Instance* instance = conversation->instance;
    // Marked first, so that a callback's own DdeDisconnect of it sends nothing more.
    conversation->ended = true;
    while (!conversation->pending.empty()) {
        auto first = conversation->pending.begin();
        const DWORD id = first->first;
        const UINT format = first->second->format;
        conversation->pending.erase(first);
        instance->fail(pendingError);
        instance->call(XTYP_XACT_COMPLETE, format, conversation, conversation->topic, nullptr,
                       nullptr, id, 0);
    }
    instance->call(XTYP_DISCONNECT, 0, conversation, nullptr, nullptr, nullptr, 0, 0);
    instance->retire(conversation);
}

bool WatchPartner(sd_bus* bus, DdeConversation& conversation, sd_bus_track_handler_t onGone)
{
    sd_bus_track* track = nullptr;
    if (sd_bus_track_new(bus, &track, onGone, &conversation) < 0)
        return false;
    conversation.peerTrack.reset(track);
    return sd_bus_track_add_name(track, conversation.peer.c_str()) >= 0;
}

}  // namespace dde
