#include "hostile_peer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Ten seconds, in the microseconds sd_bus_call takes.
constexpr std::uint64_t kAnswerWaitUs = 10'000'000;

// Drops the one reference each wrapped message holds, on early returns too.
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

}  // namespace

HostilePeer::HostilePeer()
{
    if (sd_bus_open_user(&m_bus) < 0)
        m_bus = nullptr;
}

HostilePeer::~HostilePeer()
{
    sd_bus_flush_close_unref(m_bus);
}

QByteArray HostilePeer::call(const char* destination, const char* path, const char* interface,
                             const char* member, const Arguments& arguments,
                             QByteArray* firstString)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &raw, destination, path, interface, member) < 0)
        return "cannot build the call";
    const Message call(raw);
    // Arguments may be empty, as in ping, and the call then goes out without a body.
    if (arguments)
        arguments(call.get());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answer = nullptr;
    const int r = sd_bus_call(m_bus, call.get(), kAnswerWaitUs, &error, &answer);
    const Message reply(answer);
    // The name is copied here because the error is freed before returning.
    QByteArray name = r >= 0       ? QByteArray()
                      : error.name ? QByteArray(error.name)
                                   : QByteArray("no answer");
    const char* text = nullptr;
    // Reads only an object path, as a connect returns; for another type firstString is left
    // unchanged. The text lies inside the reply, so it is copied while the reply is alive.
    if (r >= 0 && firstString != nullptr && sd_bus_message_read_basic(reply.get(), 'o', &text) > 0)
        *firstString = text;
    sd_bus_error_free(&error);
    return name;
}

std::uint64_t HostilePeer::send(const char* destination, const char* path, const char* interface,
                                const char* member, const Arguments& arguments, bool expectReply)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &raw, destination, path, interface, member) < 0)
        return 0;
    const Message call(raw);
    if (arguments)
        arguments(call.get());
    std::uint64_t serial = 0;
    if (!expectReply) {
        sd_bus_message_set_expect_reply(raw, 0);
        if (sd_bus_send(m_bus, raw, &serial) < 0 || sd_bus_flush(m_bus) < 0)
            return 0;
        return serial;
    }
    // A floating slot: it lasts until the answer, or until the connection closes.
    if (sd_bus_call_async(m_bus, nullptr, raw, onAnswer, this, kAnswerWaitUs) < 0
        || sd_bus_message_get_cookie(raw, &serial) < 0 || sd_bus_flush(m_bus) < 0)
        return 0;
    return serial;
}

int HostilePeer::onAnswer(sd_bus_message* answer, void* userdata, sd_bus_error*)
{
    auto* self = static_cast<HostilePeer*>(userdata);
    std::uint64_t serial = 0;
    sd_bus_message_get_reply_cookie(answer, &serial);
    const sd_bus_error* error = sd_bus_message_get_error(answer);
    self->m_answers[serial] = error != nullptr ? QByteArray(error->name) : QByteArray();
    return 1;
}

QByteArray HostilePeer::answerOf(std::uint64_t serial)
{
    // sd-bus's own timeout of the call answers it at the latest.
    for (;;) {
        const int processed = sd_bus_process(m_bus, nullptr);
        if (m_answers.contains(serial))
            return m_answers[serial];
        if (processed < 0 || (processed == 0 && sd_bus_wait(m_bus, kAnswerWaitUs) < 0))
            return "no answer";
    }
}

bool HostilePeer::sendForgedReply(const char* destination, std::uint64_t replySerial,
                                  const char* connectPath)
{
    return SendForgedReply(m_bus, destination, replySerial, connectPath);
}

bool SendForgedReply(sd_bus* bus, const char* destination, std::uint64_t replySerial,
                     const char* connectPath)
{
    // A call to itself, sealed with the serial to answer, and never sent: only its answer goes out.
    sd_bus_message* raw = nullptr;
    const char* self = nullptr;
    if (sd_bus_get_unique_name(bus, &self) < 0
        || sd_bus_message_new_method_call(bus, &raw, self, "/", "org.velmo.Dde.Conversation",
                                          "Execute")
               < 0)
        return false;
    const Message call(raw);
    sd_bus_message* answer = nullptr;
    // A return can be built only from a sealed call, and it takes its reply serial from there.
    // Sealing with 7 therefore yields an answer to the recipient's call number 7.
    if (sd_bus_message_seal(call.get(), replySerial, 0) < 0
        || sd_bus_message_new_method_return(call.get(), &answer) < 0)
        return false;
    const Message reply(answer);
    // The destination is set explicitly because the call was never received from that peer. The
    // flush pushes the message out now instead of leaving it queued.
    return sd_bus_message_set_destination(reply.get(), destination) >= 0
           && (connectPath ? sd_bus_message_append(reply.get(), "o", connectPath)
                           : sd_bus_message_append(reply.get(), "u", 0x8000u))
                  >= 0
           && sd_bus_send(bus, reply.get(), nullptr) >= 0 && sd_bus_flush(bus) >= 0;
}

bool HostilePeer::sendDisconnected(const char* destination, const char* path)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(m_bus, &raw, path, "org.velmo.Dde.Conversation", "Disconnected")
        < 0)
        return false;
    const Message signal(raw);
    // With a destination the signal goes to that one peer instead of being broadcast.
    return sd_bus_message_set_destination(signal.get(), destination) >= 0
           && sd_bus_send(m_bus, signal.get(), nullptr) >= 0 && sd_bus_flush(m_bus) >= 0;
}

bool HostilePeer::sendAdviseData(const char* destination, const char* path, const char* item,
                                 const char* text)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(m_bus, &raw, path, "org.velmo.Dde.Conversation", "AdviseData")
        < 0)
        return false;
    const Message signal(raw);
    const std::string data = std::string(text) + '\0';
    return sd_bus_message_append_array(signal.get(), 'y', item, std::strlen(item)) >= 0
           && sd_bus_message_append(signal.get(), "u", 1u) >= 0
           && sd_bus_message_append_array(signal.get(), 'y', data.data(), data.size()) >= 0
           && sd_bus_message_append(signal.get(), "b", 1) >= 0
           && sd_bus_message_set_destination(signal.get(), destination) >= 0
           && sd_bus_send(m_bus, signal.get(), nullptr) >= 0 && sd_bus_flush(m_bus) >= 0;
}

bool HostilePeer::sendNameLost(const char* destination, const char* gone)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(m_bus, &raw, "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameOwnerChanged")
        < 0)
        return false;
    const Message signal(raw);
    return sd_bus_message_append(signal.get(), "sss", gone, gone, "") >= 0
           && sd_bus_message_set_destination(signal.get(), destination) >= 0
           && sd_bus_send(m_bus, signal.get(), nullptr) >= 0 && sd_bus_flush(m_bus) >= 0;
}

long HostilePeer::peakMatchRules(const char* connection)
{
    sd_bus_message* answer = nullptr;
    if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Debug.Stats", "GetConnectionStats", nullptr,
                           &answer, "s", connection)
        < 0)
        return -1;
    const Message reply(answer);
    if (sd_bus_message_enter_container(answer, 'a', "{sv}") < 0)
        return -1;
    while (sd_bus_message_enter_container(answer, 'e', "sv") > 0) {
        const char* key = nullptr;
        std::uint32_t value = 0;
        if (sd_bus_message_read(answer, "s", &key) < 0)
            return -1;
        if (std::strcmp(key, "PeakMatchRules") == 0)
            return sd_bus_message_read(answer, "v", "u", &value) < 0 ? -1 : long(value);
        if (sd_bus_message_skip(answer, "v") < 0 || sd_bus_message_exit_container(answer) < 0)
            return -1;
    }
    return -1;
}

QByteArray HostilePeer::ownerOf(const char* busName)
{
    sd_bus_message* answer = nullptr;
    const char* owner = nullptr;
    const int r =
        sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", nullptr, &answer, "s", busName);
    const Message reply(answer);
    if (r < 0 || sd_bus_message_read(reply.get(), "s", &owner) < 0)
        return {};
    return owner;
}

bool HostilePeer::ping(const char* destination)
{
    const QByteArray answer = call(destination, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr);
    // Any other error counts as an answer, so a name that has left the bus gives true; only
    // silence or a timeout gives false.
    return answer != "no answer" && answer != SD_BUS_ERROR_TIMEOUT
           && answer != SD_BUS_ERROR_NO_REPLY;
}

QList<QByteArray> HostilePeer::otherPeers(const char* busName)
{
    QList<QByteArray> peers;
    const char* self = nullptr;
    const QByteArray owner = ownerOf(busName);
    sd_bus_message* answer = nullptr;
    if (owner.isEmpty() || sd_bus_get_unique_name(m_bus, &self) < 0
        || sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ListNames", nullptr, &answer, "")
               < 0)
        return peers;
    const Message names(answer);
    char** all = nullptr;
    if (sd_bus_message_read_strv(names.get(), &all) < 0)
        return peers;
    for (char** name = all; *name != nullptr; ++name) {
        const QByteArray peer(*name);
        if (peer.startsWith(':') && peer != self && peer != owner)
            peers.append(peer);
        free(*name);
    }
    free(all);
    return peers;
}
