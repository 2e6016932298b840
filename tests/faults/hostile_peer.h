#pragma once
// A raw sd-bus connection on the test's bus that knows our DDE protocol and abuses it.
// Its calls block, so they may only go to a party in another process.

#include <systemd/sd-bus.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <map>

class HostilePeer {
public:
    HostilePeer();
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    bool isConnected() const { return m_bus != nullptr; }
    using Arguments = std::function<void(sd_bus_message*)>;
    // The error name of the answer; empty for a method return, "no answer" when none came.
    QByteArray call(const char* destination, const char* path, const char* interface,
                    const char* member, const Arguments& arguments,
                    QByteArray* firstString = nullptr);
    // The call sent without waiting: its serial, for answerOf; 0 when it could not be sent.
    // Without expectReply nothing answers it.
    std::uint64_t send(const char* destination, const char* path, const char* interface,
                       const char* member, const Arguments& arguments, bool expectReply = true);
    // The error name of the answer to a call sent, as call() gives it, once it comes.
    QByteArray answerOf(std::uint64_t serial);
    // A method return for a call it never received, with the given reply serial: an
    // execute's acknowledgement, or with connectPath a connect's conversation.
    bool sendForgedReply(const char* destination, std::uint64_t replySerial,
                         const char* connectPath = nullptr);
    bool sendDisconnected(const char* destination, const char* path);
    // A link's data, as a server sends it, to destination at path.
    bool sendAdviseData(const char* destination, const char* path, const char* item,
                        const char* text);
    // The bus's signal that gone left the bus, forged and addressed to destination alone.
    bool sendNameLost(const char* destination, const char* gone);
    // The most match rules that connection has held on the bus at once (Debian's dbus-daemon
    // tells it through org.freedesktop.DBus.Debug.Stats); -1 when the bus does not tell.
    long peakMatchRules(const char* connection);
    // The unique name that owns busName; empty when none does.
    QByteArray ownerOf(const char* busName);
    // Answered by sd-bus inside the peer's dispatch: once answered (or refused for a peer that
    // left), the peer has handled everything this connection sent it before.
    bool ping(const char* destination);
    // The unique names on the bus but its own and the owner's of busName.
    QList<QByteArray> otherPeers(const char* busName);

private:
    static int onAnswer(sd_bus_message* answer, void* userdata, sd_bus_error*);

    sd_bus* m_bus = nullptr;
    std::map<std::uint64_t, QByteArray> m_answers;
};

// HostilePeer::sendForgedReply on any connection, for a peer that must not block.
bool SendForgedReply(sd_bus* bus, const char* destination, std::uint64_t replySerial,
                     const char* connectPath = nullptr);
