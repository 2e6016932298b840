#pragma once
// The departures of an instance's partners, told by the bus: one watch for each partner, however
// many conversations it holds, so that the bus keeps one match rule per partner and not one per
// conversation (the bus bounds a connection's rules: Debian's session bus at 50,000).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dde/bus/sd_bus_handles.h"

namespace dde {

class Instance;

class PeerWatches {
public:
    explicit PeerWatches(Instance& instance) : m_instance(instance) { }
    PeerWatches(const PeerWatches&) = delete;
    PeerWatches& operator=(const PeerWatches&) = delete;
    ~PeerWatches();

    // One more conversation with peer. The first puts a match on the bus's NameOwnerChanged for
    // it, then asks the bus for its owner without waiting: the bus answers after it has put the
    // match in place, so a peer gone before then is told by the answer, one gone after by the
    // match; either ends every conversation with it (its onPartnerGone). A later conversation
    // needs neither: the bus tells a departure after everything the peer sent before it. False
    // when the watch could not be made.
    bool hold(const std::string& peer);
    void release(const std::string& peer);
    // The bus has still to answer whether peer was there.
    bool isChecking(const std::string& peer) const;

private:
    struct Watch {
        PeerWatches* owner;
        std::string peer;
        SlotPtr match;
        SlotPtr check;
        std::uint64_t checkCookie = 0;
        int conversations = 0;
    };
    static int onNameChanged(sd_bus_message* message, void* userdata, sd_bus_error*);
    static int onInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*);
    static int onChecked(sd_bus_message* reply, void* userdata, sd_bus_error*);
    bool checked(const std::string& peer, sd_bus_message* reply);
    // Every conversation with peer ends: it left, or (unwatched) its departure cannot be told.
    void endConversationsWith(const std::string& peer, bool unwatched);

    Instance& m_instance;
    std::map<std::string, std::unique_ptr<Watch>> m_watches;
};

}  // namespace dde
