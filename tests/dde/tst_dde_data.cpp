// Request, poke and advise loops against a private session bus: a data server and data clients
// in this process (instances of their own, connections of their own), and a peer in a child
// process for deaths.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "dde/adapters/ddeml_qt.h"
#include "dde/core/dde_bounds.h"
#include "dde/core/dde_instance.h"
#include "dde/ddeml.h"
#include "dde_test_parties.h"
#include "private_session.h"
#include "process_lines.h"

namespace {

// Upper limit for the polling waits, not a delay: QTest::qWaitFor returns as soon as its condition
// holds, so a passing test does not take this long.
constexpr int kWaitMs = 10000;
// The timeout of synchronous transactions. The data-driven tests also compare against it and
// TIMEOUT_ASYNC to choose which way to check a result, so the two values must stay different.
constexpr DWORD kSync = 5000;
// Taken from the library, so the "big" answer and the pokes at the limit move with its bound
// instead of repeating a number here.
constexpr std::size_t kMaxData = dde::kMaxDataBytes;
// What real programs send and hold, which the bounds must take.
constexpr std::size_t kLargestData = 16 * 1024 * 1024;
// A floor, not the number of links opened: boundsOfTheServer checks that the library's limit is at
// least this, then opens as many links as that limit allows.
constexpr std::size_t kManyLinks = 4000;

// One callback call, copied out while it runs. The item's text and the data's bytes are stored by
// value, because the handles a callback gets need not be valid once it has returned and the tests
// look at the list later.
struct Seen {
    UINT type;
    UINT format;
    HCONV conversation;
    QByteArray item;
    QByteArray bytes;
    // Tells a null data handle from a handle without bytes, since `bytes` is empty in both cases.
    // A warm link's XTYP_ADVDATA is recognised by this being false.
    bool withData;
    // The meaning depends on the type. For XTYP_XACT_COMPLETE data1 is the transaction's id and
    // data2 its status flags; for XTYP_ADVREQ the low 16 bits of data1 count the requests still to
    // come.
    ULONG_PTR data1;
    ULONG_PTR data2;
};
using SeenList = QList<Seen>;

// A DDE callback has one return type for data handles, booleans and acknowledgement flags alike,
// so the plain numbers are cast to it. Answer(DDE_FACK) is therefore no handle and must not be
// freed or read as one.
HDDEDATA Answer(ULONG_PTR value)
{
    return reinterpret_cast<HDDEDATA>(value);
}

// Gives an empty text for a null handle and for one that the library does not know. The buffer
// takes 255 characters and the NUL, which is just enough for the longest item that
// boundsOfTheServer sends. CP_WINANSI keeps bytes above 0x7F as they are.
QByteArray TextOf(DWORD instance, HSZ handle)
{
    char text[256] = {};
    return handle != nullptr && DdeQueryStringA(instance, handle, text, sizeof text, CP_WINANSI)
               ? QByteArray(text)
               : QByteArray();
}

// Compares the whole type value, so a type with XTYPF_ flags still in it would not count as the
// plain one. The counts of XTYP_ADVSTART thus also rely on the server's callback getting the type
// without the client's flags.
int CountOf(const SeenList& seen, UINT type)
{
    return int(
        std::count_if(seen.begin(), seen.end(), [type](const Seen& s) { return s.type == type; }));
}

// Searches from the newest entry back and gives null when there is none. The pointer goes into the
// list itself: the next callback that appends to it may move the entries, so read what is needed
// before running another transaction or the event loop.
const Seen* LastOf(const SeenList& seen, UINT type)
{
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->type == type)
            return &*it;
    }
    return nullptr;
}

// Service "Data", any topic. A request of item "text" gets "hello" and its NUL (the handle
// the library frees), "owned" an application-owned handle, "echo" the format asked for,
// "big" one byte more than a transaction carries, "largest" the largest data of programs (zeros),
// anything else nothing. A poke of item "ok" is
// acknowledged, "busy" busy, "ok 42" acknowledged with application status 42, "3 refused" not
// processed with application status 3, anything else not processed. A link on "refused" is refused;
// a link's data is `advised`, none for item "silent", the largest data for item "largest".
class DataServer {
public:
    // The recorded events and the advise switches are static and outlive the object, so they are
    // set back before DdeInitializeA makes callbacks possible; otherwise one test would count the
    // events of the one before. When initialising fails, `up` stays false and the tests stop at
    // their check of it.
    DataServer()
    {
        m_seen = {};
        m_advised = "first";
        m_endOnAdviseRequest = Ending::None;
        m_answerOwnedOnAdviseRequest = false;
        if (DdeInitializeA(&m_instance, callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
            return;
        // Made only now because it needs the instance's id. The destructor's body ends the
        // instance first, and the loop object goes after that, as a member.
        m_loop.emplace(m_instance);
        HSZ service = DdeCreateStringHandleA(m_instance, "Data", CP_WINANSI);
        // The name handle is only needed for the call: clients still find "Data" after it has been
        // freed.
        up = DdeNameService(m_instance, service, nullptr, DNS_REGISTER) != nullptr;
        DdeFreeStringHandle(m_instance, service);
        const char mine[] = "mine";
        // HDATA_APPOWNED leaves the handle with the application when a callback returns it, so one
        // handle can answer several requests. The size counts the NUL: "mine" is 5 bytes, which
        // request_data expects.
        m_owned = DdeCreateDataHandle(m_instance, reinterpret_cast<const BYTE*>(mine), sizeof mine,
                                      0, nullptr, CF_TEXT, HDATA_APPOWNED);
    }
    ~DataServer() { DdeUninitialize(m_instance); }
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    bool up = false;
    // The callback is a plain function without a pointer to the object, so what it needs is
    // static. That allows one DataServer at a time: a second would take over the instance id and
    // clear the list.
    static inline DWORD m_instance = 0;
    static inline SeenList m_seen;
    static inline HDDEDATA m_owned = nullptr;
    static inline HDDEDATA m_returned = nullptr;  // the last handle a request or a link got
    static inline QByteArray m_advised;
    // What the callback does in an advise request before it answers.
    enum class Ending { None, Uninitialise, Disconnect };
    // serverEndsInAnAdviseRequest sets this after its links are started; the constructor puts it
    // back to None for the next server.
    static inline Ending m_endOnAdviseRequest = Ending::None;
    static inline bool m_answerOwnedOnAdviseRequest = false;

    // A handle of this instance made of text with its NUL.
    static HDDEDATA dataOf(const QByteArray& text, UINT format)
    {
        // The extra byte is the NUL that QByteArray keeps after its data, so "hello" becomes a
        // handle of 6 bytes. For "big" this is what crosses the limit: kMaxData characters and the
        // NUL make kMaxData + 1.
        return DdeCreateDataHandle(m_instance, reinterpret_cast<const BYTE*>(text.constData()),
                                   DWORD(text.size() + 1), 0, nullptr, format, 0);
    }

private:
    std::optional<DdeQtLoop> m_loop;

    // The largest data of programs, made to be filled and left zeros.
    static HDDEDATA largest()
    {
        // A null source with a size makes a handle of that many zero bytes, as addData checks on a
        // small one, so no 16 MiB buffer is needed here.
        return DdeCreateDataHandle(m_instance, nullptr, DWORD(kLargestData), 0, nullptr, CF_TEXT,
                                   0);
    }

    // Notes the call before it answers, so an event is in the list even when its handling ends the
    // conversation or the whole instance. A transaction's answer is chosen by the item's name
    // alone, which lets a test pick the server's behaviour by the item it sends.
    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ, HSZ item,
                             HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
    {
        const QByteArray name = TextOf(m_instance, item);
        m_seen.append({type, format, conversation, name, data ? BytesOf(data) : QByteArray(),
                       data != nullptr, data1, data2});
        switch (type) {
        case XTYP_CONNECT:
            return Answer(1);
        case XTYP_REQUEST:
            // The handle for "echo" is made with format 0, while its text names the format asked
            // for. A request in format 7 gets "format 7", and request() expects it to arrive as
            // format 7: a handle without a format takes that of the request.
            m_returned = name == "text"      ? dataOf("hello", CF_TEXT)
                         : name == "owned"   ? m_owned
                         : name == "echo"    ? dataOf("format " + QByteArray::number(format), 0)
                         : name == "big"     ? dataOf(QByteArray(qsizetype(kMaxData), 'x'), CF_TEXT)
                         : name == "largest" ? largest()
                                             : nullptr;
            return m_returned;
        case XTYP_POKE:
            // The low byte is the application's own status and DDE_FACK a flag above it, so both
            // fit in one value: "ok 42" answers DDE_FACK | 42. "3 refused" answers 3 without the
            // flag, which is a refusal although the value is not zero.
            return Answer(name == "ok"          ? DDE_FACK
                          : name == "busy"      ? DDE_FBUSY
                          : name == "ok 42"     ? DDE_FACK | 42
                          : name == "3 refused" ? 3
                                                : 0);
        case XTYP_ADVSTART:
            return name == "refused" ? nullptr : Answer(1);
        case XTYP_ADVREQ:
            // The end comes before the answer is made, so the callback returns a value for a
            // conversation that no longer exists. m_instance keeps the old id after
            // DdeUninitialize, so in that case the handle below is asked of an instance that has
            // ended.
            if (m_endOnAdviseRequest == Ending::Uninitialise)
                DdeUninitialize(m_instance);
            else if (m_endOnAdviseRequest == Ending::Disconnect)
                DdeDisconnect(conversation);
            m_returned = m_answerOwnedOnAdviseRequest ? m_owned
                         : name == "silent"           ? nullptr
                         : name == "largest"          ? largest()
                                                      : dataOf(m_advised, format);
            return m_returned;
        default:
            // Connect confirmations, disconnects and advise stops end here: they are noted above
            // and need no answer.
            return nullptr;
        }
    }
};

// One client instance per object; its callback notes what it sees in its own list.
class DataClient {
public:
    // The object enters its address in the shared list, where the callback looks for receivers, so
    // it must stay where it was built; that is why copying is deleted.
    DataClient()
    {
        if (DdeInitializeA(&m_instance, callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
            m_instance = 0;
        m_loop.emplace(m_instance);
        clients().append(this);
    }
    ~DataClient()
    {
        // Taken off the list before the instance ends, so that a callback during DdeUninitialize
        // finds no object that is being destroyed.
        clients().removeAll(this);
        DdeUninitialize(m_instance);
    }
    DataClient(const DataClient&) = delete;
    DataClient& operator=(const DataClient&) = delete;

    DWORD instance() const { return m_instance; }
    SeenList seen;

    // Synchronous: on return the conversation is open, or the result is null. The string handles
    // serve only for the call and are freed in both cases.
    HCONV connect(const char* service, const char* topic)
    {
        HSZ serviceName = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
        HSZ topicName = DdeCreateStringHandleA(m_instance, topic, CP_WINANSI);
        HCONV conversation = DdeConnect(m_instance, serviceName, topicName, nullptr);
        DdeFreeStringHandle(m_instance, serviceName);
        DdeFreeStringHandle(m_instance, topicName);
        return conversation;
    }
    // Makes a handle on each call and keeps it instead of freeing it after use, so the name can
    // still be read when an asynchronous transaction completes later.
    HSZ item(const char* name)
    {
        m_items.push_back(DdeCreateStringHandleA(m_instance, name, CP_WINANSI));
        return m_items.back();
    }
    // A transaction on item without data.
    HDDEDATA transact(HCONV conversation, const char* name, UINT type, DWORD timeout, DWORD* result,
                      UINT format = CF_TEXT)
    {
        // What `result` gets depends on the timeout. A synchronous call stores the status flags
        // there; with TIMEOUT_ASYNC it is the transaction's id, the value to pass to completion(),
        // and the non-null return only says that the transaction was started.
        return DdeClientTransaction(nullptr, 0, conversation, item(name), format, type, timeout,
                                    result);
    }
    // Waits for this transaction's completion.
    const Seen* completion(DWORD id)
    {
        // Matched by transaction id, because completions of other transactions may be in the list
        // too. The search runs once more after the wait, so the pointer returned is into the list
        // as it is then; it is null if time ran out.
        const auto done = [&]() -> const Seen* {
            for (const Seen& s : seen) {
                if (s.type == XTYP_XACT_COMPLETE && s.data1 == id)
                    return &s;
            }
            return nullptr;
        };
        return QTest::qWaitFor([&] { return done() != nullptr; }, kWaitMs) ? done() : nullptr;
    }
    // A synchronous request answered after everything that its server sent before.
    bool roundTrip(HCONV conversation)
    {
        // Proves that something did not arrive. The server's answer reaches this client after
        // whatever that server sent it earlier, so once it is here, a count of zero XTYP_ADVDATA
        // means that none was sent, not that it is late. It needs a server that answers item
        // "text".
        DWORD result = 0;
        HDDEDATA data = transact(conversation, "text", XTYP_REQUEST, kSync, &result);
        return data != nullptr && DdeFreeDataHandle(data);
    }

private:
    static QList<DataClient*>& clients()
    {
        // Shared by all clients because their instances use one callback function. Being local to
        // the function, it is built on first use.
        static QList<DataClient*> all;
        return all;
    }
    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ, HSZ item,
                             HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
    {
        // The callback is not told which instance it runs for, so the receiver is found through
        // the conversation. An event whose conversation belongs to none of the listed clients is
        // not noted.
        for (DataClient* client : clients()) {
            if (!client->owns(conversation))
                continue;
            client->seen.append({type, format, conversation, TextOf(client->m_instance, item),
                                 data ? BytesOf(data) : QByteArray(), data != nullptr, data1,
                                 data2});
        }
        // Advise data is acknowledged even when no client noted it. Other types get null, which is
        // enough for completions and disconnects.
        return type == XTYP_ADVDATA ? Answer(DDE_FACK) : nullptr;
    }
    bool owns(HCONV conversation) const
    {
        // DdeQueryConvInfo needs the structure's size in cb before the call. It fails for a
        // conversation that the library does not know, so InstanceIdOf is asked only about a live
        // one. Tests count XTYP_DISCONNECT in `seen`, so a conversation must still pass this check
        // while its own disconnect callback runs.
        CONVINFO info{};
        info.cb = sizeof info;
        return DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0
               && dde::InstanceIdOf(conversation) == m_instance;
    }

    DWORD m_instance = 0;
    // Optional because the instance id it takes exists only after DdeInitializeA has run in the
    // constructor's body.
    std::optional<DdeQtLoop> m_loop;
    std::vector<HSZ> m_items;
};

// The data server and four clients, linked on Values/Value, VALUES/value, Other/Value and
// Values/Another, each on its own conversation.
struct FourLinks {
    // The order of the members matters: the server must be registered before the clients connect,
    // and the conversations are opened by the clients declared above them. Destruction runs the
    // other way, so the clients leave while the server is still there.
    DataServer server;
    std::array<DataClient, 4> clients;
    std::array<HCONV, 4> conversations{
        clients[0].connect("Data", "Values"), clients[1].connect("Data", "VALUES"),
        clients[2].connect("Data", "Other"), clients[3].connect("Data", "Values")};
    bool linked()
    {
        // Entry i belongs to client i and the topic it connected to. Client 1 differs from client
        // 0 only in upper and lower case ("VALUES", "value"), so a post on Values/Value must reach
        // both, as DDE names match without regard to case.
        const std::array<const char*, 4> items{"Value", "value", "Value", "Another"};
        DWORD result = 0;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (conversations[i] == nullptr
                || !clients[i].transact(conversations[i], items[i], XTYP_ADVSTART, kSync, &result))
                return false;
        }
        // Checked last because a server that did not come up already fails above, at the first
        // null conversation.
        return server.up;
    }
};

// A raw connection of its own that knows the protocol: a foreign peer.
class RawPeer {
public:
    // Being a separate connection, it has its own unique bus name, and that name is what the
    // receiver sees as the sender of its messages. It goes round the library's client side, so the
    // calls reach the server as they are written here.
    RawPeer() { sd_bus_open_user(&m_bus); }
    ~RawPeer() { sd_bus_flush_close_unref(m_bus); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Opens a conversation of its own on topic "Values"; its path, empty on failure.
    std::string connect()
    {
        // Service and topic are in lower case in the bus name and the object path, although the
        // server registered "Data" and the topic is "Values". Connect takes no item, hence the
        // empty one.
        sd_bus_message* call =
            newCall("/org/velmo/Dde/Topic/values", "org.velmo.Dde.Topic", "Connect", "");
        sd_bus_message_append(call, "uuiuu", 0u, 0u, CP_WINANSI, 0u, 0u);
        std::string path;
        // The text read belongs to the message, so it is copied before the handler returns. An
        // error reply holds no object path, so the read fails and the path stays empty.
        const bool answered = await(call, [&](sd_bus_message* reply) {
            const char* read = nullptr;
            if (sd_bus_message_read(reply, "o", &read) >= 0)
                path = read;
        });
        return answered ? path : std::string();
    }
    // The error name of the answer to a call on a conversation, empty for a method return.
    QByteArray call(const std::string& path, const char* member, const QByteArray& item,
                    const QByteArray& data = {})
    {
        // One item gives exactly one answer, so front() has something to return even when no reply
        // came: it is then "no answer".
        return callEach(path, member, {item}, data).front();
    }
    // The same call for each item, all sent before the first answer is awaited: the error name
    // of each answer, in order; "no answer" for one that did not come in time.
    QList<QByteArray> callEach(const std::string& path, const char* member,
                               const QList<QByteArray>& items, const QByteArray& data = {})
    {
        // The default text is the result for a call whose reply never comes. An empty error means
        // success, so the two cannot be confused.
        struct Answer {
            QByteArray error = "no answer";
            bool done = false;
        };
        // Given its full size at once, because each pending call holds a pointer to its element; a
        // vector that grew while calls were out would leave those pointers dangling.
        std::vector<Answer> answers(std::size_t(items.size()));
        std::vector<sd_bus_slot*> calls;
        const auto onReply = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
            auto* answer = static_cast<Answer*>(userdata);
            answer->error = sd_bus_message_is_method_error(reply, nullptr)
                                ? QByteArray(sd_bus_message_get_error(reply)->name)
                                : QByteArray();
            answer->done = true;
            return 1;
        };
        // D-Bus arguments go by position, so the order of the appends is the protocol: item, then
        // the bytes for Poke, then the format, then one more number for AdviseStart. For members
        // other than Poke `data` is ignored.
        for (std::size_t i = 0; i < answers.size(); ++i) {
            sd_bus_message* call =
                newCall(path.c_str(), "org.velmo.Dde.Conversation", member, items[qsizetype(i)]);
            if (QByteArray(member) == "Poke")
                sd_bus_message_append_array(call, 'y', data.constData(), std::size_t(data.size()));
            sd_bus_message_append(call, "u", CF_TEXT);
            if (QByteArray(member) == "AdviseStart")
                sd_bus_message_append(call, "u", 0u);
            sd_bus_slot* slot = nullptr;
            // The 0 leaves sd-bus its default timeout; the wait below sets the limit that counts
            // here. The message can be released right after, since sd-bus holds its own reference
            // while the call is queued.
            sd_bus_call_async(m_bus, &slot, call, onReply, &answers[i], 0);
            sd_bus_message_unref(call);
            calls.push_back(slot);
        }
        // Those that do not come in time stay "no answer".
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // sd_bus_process handles one step per call and returns 0 when nothing is left, so
                // this takes everything that has come in. Between the checks qWaitFor runs the Qt
                // loop, in which the server in this process gets to answer.
                while (sd_bus_process(m_bus, nullptr) > 0) { }
                return std::all_of(answers.begin(), answers.end(),
                                   [](const Answer& answer) { return answer.done; });
            },
            kWaitMs));
        // Releasing a slot cancels its call. Without that, a reply after the wait would make the
        // handler write into `answers` after this function has returned.
        for (sd_bus_slot* slot : calls)
            sd_bus_slot_unref(slot);
        QList<QByteArray> errors;
        for (const Answer& answer : answers)
            errors.append(answer.error);
        return errors;
    }
    // AdviseData as a server would send it, then a call to the bus: once that is answered,
    // the bus has passed the signal on.
    bool forgeAdviseData(const std::string& client, const std::string& path, const char* item)
    {
        // Body, path and destination are those of genuine advise data; what differs is the sender,
        // which the bus itself fills in with this connection's name. The client therefore has only
        // the sender to reject it by.
        sd_bus_message* signal = nullptr;
        sd_bus_message_new_signal(m_bus, &signal, path.c_str(), "org.velmo.Dde.Conversation",
                                  "AdviseData");
        sd_bus_message_set_destination(signal, client.c_str());
        const char bytes[] = "forged";
        // The item travels as bytes without a NUL, while the data below includes its NUL, as the
        // server's own text data does.
        sd_bus_message_append_array(signal, 'y', item, std::strlen(item));
        sd_bus_message_append(signal, "u", CF_TEXT);
        sd_bus_message_append_array(signal, 'y', bytes, sizeof bytes);
        sd_bus_message_append(signal, "b", 1);
        const int sent = sd_bus_send(m_bus, signal, nullptr);
        sd_bus_message_unref(signal);
        sd_bus_message* ping = nullptr;
        sd_bus_message_new_method_call(m_bus, &ping, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                                       "Ping");
        return sent >= 0 && await(ping, [](sd_bus_message*) {});
    }

private:
    sd_bus_message* newCall(const char* path, const char* interface, const char* member,
                            const QByteArray& item)
    {
        sd_bus_message* call = nullptr;
        sd_bus_message_new_method_call(m_bus, &call, "org.velmo.Dde.Service.data", path, interface,
                                       member);
        // Calls on a conversation start with the item as a byte array, not as a D-Bus string,
        // because an item in Windows-1252 need not be valid UTF-8. The topic's Connect has no item
        // argument, so none is added there.
        if (interface == std::string("org.velmo.Dde.Conversation"))
            sd_bus_message_append_array(call, 'y', item.constData(), std::size_t(item.size()));
        return call;
    }
    // The parties in this process answer from the Qt loop, so the call must not block it.
    // False when no answer came in time.
    template<typename OnReply> bool await(sd_bus_message* call, OnReply onReply)
    {
        // Lives on this function's stack and is reached by the handler through a pointer, so it
        // must not be used after the function returns; releasing the slot at the end sees to that.
        // `done` is set for an error reply too, so await tells answered from unanswered, not
        // success from failure.
        struct State {
            OnReply* onReply;
            bool done = false;
        } state{&onReply};
        auto handler = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
            auto* s = static_cast<State*>(userdata);
            (*s->onReply)(reply);
            s->done = true;
            return 1;
        };
        sd_bus_slot* slot = nullptr;
        sd_bus_call_async(m_bus, &slot, call, handler, &state, 0);
        sd_bus_message_unref(call);
        const bool answered = QTest::qWaitFor(
            [&] {
                while (sd_bus_process(m_bus, nullptr) > 0) { }
                return state.done;
            },
            kWaitMs);
        // Drops the handler whether or not it ran: a reply after the timeout must not reach
        // `state`, which is gone by then.
        sd_bus_slot_unref(slot);
        return answered;
    }

    sd_bus* m_bus = nullptr;
};

// The data server and a client with a conversation on topic "Values".
struct OpenData {
    // Declared in the order of use: the server registers, the client starts, and only then does
    // the conversation's initialiser connect. Moving `conversation` up would use the client before
    // it is built.
    DataServer server;
    DataClient client;
    HCONV conversation = client.connect("Data", "Values");
    bool isUp() const { return server.up && conversation != nullptr; }
};

// Which of AdviseData's arguments a signal leaves out or gets wrong.
enum class AdviseBody { WithoutFlag, FlagAsNumber, WithoutDataAndFlag };

// AdviseData on the server's side of a conversation, sent on its own connection: sender and path
// are those of the client's server.
bool SendAdviseData(const HCONV serverSide, AdviseBody body, const QByteArray& bytes)
{
    const DdeConversation* conversation = dde::LiveConversation(serverSide);
    if (conversation == nullptr)
        return false;
    // The library's own connection for the server, so the bus names the real server as the sender.
    // The client's check of the sender then passes, and only the wrong arguments can stop the
    // signal.
    sd_bus* bus = conversation->instance->bus();
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus, &signal, conversation->path.c_str(),
                                  "org.velmo.Dde.Conversation", "AdviseData")
        < 0)
        return false;
    sd_bus_message_set_destination(signal, conversation->peer.c_str());
    sd_bus_message_append_array(signal, 'y', "Value", 5);
    sd_bus_message_append(signal, "u", CF_TEXT);
    // The full form is item, format, data and a boolean. WithoutFlag stops after the data,
    // FlagAsNumber puts an unsigned 1 where the boolean belongs, and WithoutDataAndFlag stops
    // after the format.
    if (body != AdviseBody::WithoutDataAndFlag)
        sd_bus_message_append_array(signal, 'y', bytes.constData(), std::size_t(bytes.size()));
    if (body == AdviseBody::FlagAsNumber)
        sd_bus_message_append(signal, "u", 1u);
    const int sent = sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return sent >= 0;
}

// Whether the library still holds the handle; every handle of these tests holds bytes.
bool IsLive(HDDEDATA data)
{
    // DdeAccessData gives null for a handle that the library no longer holds. It would not tell a
    // live handle without bytes from a dead one, hence the condition above. The DdeUnaccessData
    // after it also runs for a dead handle, where it only returns false, as addData checks.
    DWORD size = 0;
    const bool live = DdeAccessData(data, &size) != nullptr;
    DdeUnaccessData(data);
    return live;
}

}  // namespace

// QTest::addColumn and QFETCH need a metatype for each column's type, and these have none of their
// own in Qt. The declarations stand outside the unnamed namespace, since the macro specialises a
// template of Qt's.
Q_DECLARE_METATYPE(DWORD)
Q_DECLARE_METATYPE(AdviseBody)
Q_DECLARE_METATYPE(DataServer::Ending)

class TestDdeData : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for every data
    // row, so the rows do not share a bus.
    void init();
    void cleanup();

    // Qt Test pairs the slots by name: the rows made in a slot ending in _data are run one at a
    // time through the slot of the same name without the ending. Renaming one without the other
    // leaves a test without its rows.
    void request_data();
    void request();
    void poke_data();
    void poke();
    void refusedTransactions_data();
    void refusedTransactions();
    void addData_data();
    void addData();
    void advise_data();
    void advise();
    void postAdviseReachesEachLinkOfTopicAndItem();
    void adviseDataHeldWhileTheClientIsDisabled();
    void reconnectStartsTheLinksAgain();
    void postAdviseWithWildcards_data();
    void postAdviseWithWildcards();
    void serverEndsInAnAdviseRequest_data();
    void serverEndsInAnAdviseRequest();
    void linksEndWithTheirConversation_data();
    void linksEndWithTheirConversation();
    void foreignPeersAreRefused();
    void malformedAdviseDataIsDropped_data();
    void malformedAdviseDataIsDropped();
    void boundsOfTheServer();
    void largestDataTravels_data();
    void largestDataTravels();
    void serverDiesDuringARequest_data();
    void serverDiesDuringARequest();

private:
    std::unique_ptr<PrivateBus> m_bus;
};

// A failed check here makes Qt Test skip the test function, so no party is started without a
// running bus.
void TestDdeData::init()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->isRunning());
}

// By now the test function has returned and its server and clients are destroyed, so they have
// left the bus before it stops.
void TestDdeData::cleanup()
{
    m_bus.reset();
}

void TestDdeData::request_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<UINT>("format");
    QTest::addColumn<DWORD>("timeout");
    QTest::addColumn<QByteArray>("expected");  // empty: not processed
    QTest::addColumn<UINT>("expectedFormat");
    QTest::addColumn<bool>("serverKeepsHandle");

    // Each case runs both ways, which makes ten rows. The expected texts count their NUL: "hello"
    // is 6 bytes, "mine" 5 and "format 7" 9.
    for (const DWORD timeout : {kSync, TIMEOUT_ASYNC}) {
        const QByteArray how = timeout == kSync ? " sync" : " async";
        QTest::newRow("text" + how) << QByteArray("text") << CF_TEXT << timeout
                                    << QByteArray("hello", 6) << CF_TEXT << false;
        QTest::newRow("application-owned" + how) << QByteArray("owned") << CF_TEXT << timeout
                                                 << QByteArray("mine", 5) << CF_TEXT << true;
        QTest::newRow("handle without format" + how)
            << QByteArray("echo") << 7u << timeout << QByteArray("format 7", 9) << 7u << false;
        QTest::newRow("nothing" + how)
            << QByteArray("none") << CF_TEXT << timeout << QByteArray() << 0u << false;
        // To the client an answer over the limit looks the same as no answer: no data, and
        // DMLERR_NOTPROCESSED.
        QTest::newRow("too large" + how)
            << QByteArray("big") << CF_TEXT << timeout << QByteArray() << 0u << false;
    }
}

// Brings the synchronous and the asynchronous result into the same three values (data or none,
// bytes, format) and compares those once for both. After that it looks at the server's side: what
// the callback was asked, and who still holds the handle it returned.
void TestDdeData::request()
{
    QFETCH(QByteArray, item);
    QFETCH(UINT, format);
    QFETCH(DWORD, timeout);
    QFETCH(QByteArray, expected);
    QFETCH(UINT, expectedFormat);
    QFETCH(bool, serverKeepsHandle);

    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    HCONV conversation = open.conversation;
    DWORD result = 0;
    HDDEDATA data = client.transact(conversation, item, XTYP_REQUEST, timeout, &result, format);

    QByteArray received;
    bool withData = false;
    UINT receivedFormat = 0;
    if (timeout == TIMEOUT_ASYNC) {
        QVERIFY(data != nullptr);
        CONVINFO info{};
        info.cb = sizeof info;
        // Asked by transaction id and before anything waits: the event loop has not run since the
        // request was sent, so its state must still be XST_REQSENT. After completion() this check
        // would come too late.
        QCOMPARE(DdeQueryConvInfo(conversation, result, &info), UINT(sizeof info));
        QCOMPARE(info.wType, XTYP_REQUEST);
        QCOMPARE(info.wConvst, XST_REQSENT);
        const Seen* done = client.completion(result);
        QVERIFY(done != nullptr);
        QCOMPARE(done->item, item);
        withData = done->withData;
        received = done->bytes;
        receivedFormat = done->withData ? done->format : 0;
        QCOMPARE(done->data2, ULONG_PTR(withData ? DDE_FACK : 0));
    } else {
        withData = data != nullptr;
        if (data != nullptr) {
            received = BytesOf(data);
            // Read before the handle is freed, as its record goes with it.
            receivedFormat = dde::LiveData(data)->format;
            // The caller's to free, once.
            QVERIFY(DdeFreeDataHandle(data));
            QVERIFY(!DdeFreeDataHandle(data));
        }
        // In a synchronous call `result` holds status flags: DDE_FACK with data, 0 without.
        QCOMPARE(result, UINT(withData ? DDE_FACK : 0));
    }
    QCOMPARE(withData, !expected.isEmpty());
    QCOMPARE(received, expected);
    if (withData)
        QCOMPARE(receivedFormat, expectedFormat);
    else
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_NOTPROCESSED);

    const Seen* asked = LastOf(DataServer::m_seen, XTYP_REQUEST);
    QVERIFY(asked != nullptr);
    QCOMPARE(asked->item, item);
    QCOMPARE(asked->format, format);
    // The handle that the callback returned passes to the library, which must have freed it by
    // now, except the HDATA_APPOWNED one. The server returns null for "none", and then there is
    // nothing to check.
    if (DataServer::m_returned != nullptr)
        QCOMPARE(IsLive(DataServer::m_returned), serverKeepsHandle);
}

void TestDdeData::poke_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<DWORD>("timeout");
    QTest::addColumn<bool>("asHandle");
    QTest::addColumn<UINT>("status");
    QTest::addColumn<UINT>("error");

    // Two ways of waiting, two ways of passing the data and six answers make 24 rows. The status
    // is the server's return value unchanged, and the error follows from its flags alone: DDE_FACK
    // | 42 is no error, while 3 without a flag is DMLERR_NOTPROCESSED.
    for (const DWORD timeout : {kSync, TIMEOUT_ASYNC}) {
        for (const bool asHandle : {false, true}) {
            const QByteArray how = QByteArray(timeout == kSync ? " sync" : " async")
                                   + (asHandle ? " handle" : " bytes");
            QTest::newRow("acknowledged" + how)
                << QByteArray("ok") << timeout << asHandle << DDE_FACK << DMLERR_NO_ERROR;
            QTest::newRow("busy" + how)
                << QByteArray("busy") << timeout << asHandle << DDE_FBUSY << DMLERR_BUSY;
            QTest::newRow("not processed" + how)
                << QByteArray("other") << timeout << asHandle << 0u << DMLERR_NOTPROCESSED;
            // The application's return code travels beside the flag, as in DDE's acknowledgement.
            QTest::newRow("acknowledged with application status" + how)
                << QByteArray("ok 42") << timeout << asHandle << (DDE_FACK | 42) << DMLERR_NO_ERROR;
            QTest::newRow("not processed with application status" + how)
                << QByteArray("3 refused") << timeout << asHandle << 3u << DMLERR_NOTPROCESSED;
            // Its bytes are no UTF-8: they travel as they are.
            QTest::newRow("item in Windows-1252" + how)
                << QByteArray("\xC9t\xE9") << timeout << asHandle << 0u << DMLERR_NOTPROCESSED;
        }
    }
}

void TestDdeData::poke()
{
    QFETCH(QByteArray, item);
    QFETCH(DWORD, timeout);
    QFETCH(bool, asHandle);
    QFETCH(UINT, status);
    QFETCH(UINT, error);

    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    HCONV conversation = open.conversation;
    // The length is given so that the NUL counts: 5 bytes, all of which must arrive.
    QByteArray bytes("42.5\0", 5);
    auto* raw = reinterpret_cast<BYTE*>(bytes.data());
    // Made with format 9 while the transaction below names CF_TEXT, so the format that the server
    // sees tells which of the two was used.
    HDDEDATA handle = asHandle ? DdeCreateDataHandle(client.instance(), raw, DWORD(bytes.size()), 0,
                                                     nullptr, 9, 0)
                               : nullptr;
    DWORD result = 0;
    // A length of 0xFFFFFFFF says that the pointer is really a data handle; any other length means
    // raw bytes, which are sent in the transaction's format.
    HDDEDATA answer =
        DdeClientTransaction(asHandle ? reinterpret_cast<BYTE*>(handle) : raw,
                             asHandle ? 0xFFFFFFFF : DWORD(bytes.size()), conversation,
                             client.item(item), CF_TEXT, XTYP_POKE, timeout, &result);
    if (timeout == TIMEOUT_ASYNC) {
        QVERIFY(answer != nullptr);
        const Seen* done = client.completion(result);
        QVERIFY(done != nullptr);
        QCOMPARE(done->data2, ULONG_PTR(status));
        // The completion carries a non-null data value only if the poke was acknowledged. Busy and
        // the bare status 3 both come as null, although data2 is not zero.
        QCOMPARE(done->withData, (status & DDE_FACK) != 0);
        QCOMPARE(done->item, item);
    } else {
        QCOMPARE(answer != nullptr, (status & DDE_FACK) != 0);
        QCOMPARE(result, status);
    }
    QCOMPARE(DdeGetLastError(client.instance()), error);
    // Passed on, the handle is the library's.
    if (asHandle)
        QVERIFY(!IsLive(handle));
    const Seen* poked = LastOf(DataServer::m_seen, XTYP_POKE);
    QVERIFY(poked != nullptr);
    QCOMPARE(poked->item, item);
    QCOMPARE(poked->bytes, bytes);
    // A handle carries its own format.
    QCOMPARE(poked->format, asHandle ? 9u : CF_TEXT);
}

void TestDdeData::refusedTransactions_data()
{
    QTest::addColumn<UINT>("type");
    QTest::addColumn<QByteArray>("item");  // empty: none
    QTest::addColumn<UINT>("format");
    QTest::addColumn<bool>("withHandle");
    QTest::addColumn<bool>("onServerSide");
    QTest::addColumn<UINT>("error");

    // Each row breaks one rule and is valid otherwise, so the error can come only from that rule.
    // The rows with a handle also show that a refused transaction still takes the handle over.
    QTest::newRow("request without item")
        << XTYP_REQUEST << QByteArray() << CF_TEXT << false << false << DMLERR_INVALIDPARAMETER;
    QTest::newRow("request without format")
        << XTYP_REQUEST << QByteArray("text") << 0u << false << false << DMLERR_INVALIDPARAMETER;
    QTest::newRow("request with data") << XTYP_REQUEST << QByteArray("text") << CF_TEXT << true
                                       << false << DMLERR_INVALIDPARAMETER;
    QTest::newRow("poke without item")
        << XTYP_POKE << QByteArray() << CF_TEXT << true << false << DMLERR_INVALIDPARAMETER;
    QTest::newRow("advise start with data") << XTYP_ADVSTART << QByteArray("Value") << CF_TEXT
                                            << true << false << DMLERR_INVALIDPARAMETER;
    QTest::newRow("poke from the server's side")
        << XTYP_POKE << QByteArray("ok") << CF_TEXT << true << true << DMLERR_INVALIDPARAMETER;
}

void TestDdeData::refusedTransactions()
{
    QFETCH(UINT, type);
    QFETCH(QByteArray, item);
    QFETCH(UINT, format);
    QFETCH(bool, withHandle);
    QFETCH(bool, onServerSide);
    QFETCH(UINT, error);

    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    HCONV conversation = open.conversation;
    // The server gets its own handle of the conversation with XTYP_CONNECT_CONFIRM. It differs
    // from the client's handle although both are in this process, and it lets a row try a client's
    // transaction from the wrong end.
    HCONV serverSide = LastOf(DataServer::m_seen, XTYP_CONNECT_CONFIRM)->conversation;
    const DWORD instance = onServerSide ? DataServer::m_instance : client.instance();
    HSZ itemHandle = item.isEmpty() ? nullptr : DdeCreateStringHandleA(instance, item, CP_WINANSI);
    const BYTE bytes[] = "1";
    HDDEDATA handle =
        withHandle ? DdeCreateDataHandle(instance, bytes, sizeof bytes, 0, nullptr, CF_TEXT, 0)
                   : nullptr;
    DWORD result = 0;
    // Compared again at the end: the refusal must come from the calling side, without the server's
    // callback having been asked.
    const int before = int(DataServer::m_seen.size());
    QVERIFY(DdeClientTransaction(reinterpret_cast<BYTE*>(handle), withHandle ? 0xFFFFFFFF : 0,
                                 onServerSide ? serverSide : conversation, itemHandle, format, type,
                                 kSync, &result)
            == nullptr);
    QCOMPARE(DdeGetLastError(instance), error);
    // A handle passed on is freed, also when the transaction fails at once.
    if (withHandle)
        QVERIFY(!IsLive(handle));
    QCOMPARE(int(DataServer::m_seen.size()), before);
}

void TestDdeData::addData_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<uint>("reserved");  // with no initial bytes: a handle made of this many
    QTest::addColumn<QByteArray>("added");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("appended") << QByteArray("abc") << 0u << QByteArray("de") << 3u
                              << QByteArray("abcde");
    QTest::newRow("overwritten inside")
        << QByteArray("abcdef") << 0u << QByteArray("XY") << 1u << QByteArray("aXYdef");
    QTest::newRow("across the end")
        << QByteArray("abc") << 0u << QByteArray("XYZ") << 2u << QByteArray("abXYZ");
    // Offset 4 in a handle of 2 bytes: bytes 2 and 3 become zeros, Z goes to position 4, and the
    // size grows from 2 to 5.
    QTest::newRow("beyond the end, zeros between")
        << QByteArray("ab") << 0u << QByteArray("Z") << 4u << QByteArray("ab\0\0Z", 5);
    QTest::newRow("into an empty handle")
        << QByteArray() << 0u << QByteArray("new") << 0u << QByteArray("new");
    QTest::newRow("nothing added")
        << QByteArray("abc") << 0u << QByteArray() << 1u << QByteArray("abc");
    // A null source makes an object of that many zeros, to be filled later.
    QTest::newRow("into a handle made to be filled")
        << QByteArray() << 5u << QByteArray("XY") << 1u << QByteArray("\0XY\0\0", 5);
    QTest::newRow("a handle made to be filled, nothing added")
        << QByteArray() << 3u << QByteArray() << 0u << QByteArray("\0\0\0", 3);
}

// Needs no server, since data handles belong to an instance, not to a conversation; the client is
// here only for its instance.
void TestDdeData::addData()
{
    QFETCH(QByteArray, initial);
    QFETCH(uint, reserved);
    QFETCH(QByteArray, added);
    QFETCH(uint, offset);
    QFETCH(QByteArray, expected);

    DataClient client;
    const DWORD instance = client.instance();
    // A reserved size other than 0 selects the null source and leaves `initial` unused. Both ways
    // give a handle that DdeAddData can write into and enlarge.
    HDDEDATA data =
        reserved > 0 ? DdeCreateDataHandle(instance, nullptr, reserved, 0, nullptr, CF_TEXT, 0)
                     : DdeCreateDataHandle(instance, reinterpret_cast<const BYTE*>(initial.data()),
                                           DWORD(initial.size()), 0, nullptr, CF_TEXT, 0);
    QVERIFY(data != nullptr);
    // The return must be the same handle even when the data had to grow, so a caller can go on
    // using the one it has.
    QCOMPARE(DdeAddData(data, reinterpret_cast<const BYTE*>(added.constData()), DWORD(added.size()),
                        offset),
             data);
    QCOMPARE(BytesOf(data), expected);
    DWORD size = 0;
    BYTE* access = DdeAccessData(data, &size);
    QCOMPARE(size, DWORD(expected.size()));
    if (size > 0) {
        // The accessed bytes are the handle's own: a write shows in DdeGetData.
        access[0] = '#';
        QCOMPARE(BytesOf(data).at(0), '#');
    }
    QVERIFY(DdeUnaccessData(data));
    QVERIFY(DdeFreeDataHandle(data));
    // After the free the handle's value is still at hand but stands for nothing: adding must give
    // null and ending the access must give false, without a write to the freed bytes.
    QVERIFY(DdeAddData(data, reinterpret_cast<const BYTE*>("x"), 1, 0) == nullptr);
    QVERIFY(!DdeUnaccessData(data));
}

void TestDdeData::advise_data()
{
    QTest::addColumn<UINT>("flags");
    QTest::addColumn<DWORD>("timeout");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("withData");

    QTest::newRow("hot") << 0u << kSync << QByteArray("Value") << true << true;
    QTest::newRow("hot, started asynchronously")
        << 0u << TIMEOUT_ASYNC << QByteArray("Value") << true << true;
    // A warm link tells the client that the item changed without sending its value, so
    // XTYP_ADVDATA does arrive but with a null handle.
    QTest::newRow("warm") << XTYPF_NODATA << kSync << QByteArray("Value") << true << false;
    QTest::newRow("warm, started asynchronously")
        << XTYPF_NODATA << TIMEOUT_ASYNC << QByteArray("Value") << true << false;
    QTest::newRow("hot, acknowledgement asked for")
        << XTYPF_ACKREQ << kSync << QByteArray("Value") << true << true;
    QTest::newRow("refused by the server")
        << 0u << kSync << QByteArray("refused") << false << false;
    QTest::newRow("refused, asynchronously")
        << 0u << TIMEOUT_ASYNC << QByteArray("refused") << false << false;
}

// Follows a link through its life: start, post, data, stop, then a post and a second stop that
// find nothing. The refused rows skip the middle and run the same end, so a refused link must
// behave like one that was never started.
void TestDdeData::advise()
{
    QFETCH(UINT, flags);
    QFETCH(DWORD, timeout);
    QFETCH(QByteArray, item);
    QFETCH(bool, accepted);
    QFETCH(bool, withData);

    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    HCONV conversation = open.conversation;
    DWORD result = 0;
    HDDEDATA started = client.transact(conversation, item, XTYP_ADVSTART | flags, timeout, &result);
    if (timeout == TIMEOUT_ASYNC) {
        QVERIFY(started != nullptr);
        const Seen* done = client.completion(result);
        QVERIFY(done != nullptr);
        QCOMPARE(done->withData, accepted);
        QCOMPARE(done->item, item);
    } else {
        QCOMPARE(started != nullptr, accepted);
    }
    const Seen* asked = LastOf(DataServer::m_seen, XTYP_ADVSTART);
    QVERIFY(asked != nullptr);
    QCOMPARE(asked->item, item);
    // The server's callback sees plain XTYP_ADVSTART for all the rows, also when the client
    // started the link with XTYPF_NODATA or XTYPF_ACKREQ; LastOf would not find it otherwise.
    QCOMPARE(asked->format, CF_TEXT);
    CONVINFO info{};
    info.cb = sizeof info;
    QVERIFY(DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0);
    QCOMPARE((info.wStatus & ST_ADVISE) != 0, accepted);

    // In lower case, while the client connected to "Values": the post must match the topic without
    // regard to case.
    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "values", CP_WINANSI);
    HSZ posted = DdeCreateStringHandleA(DataServer::m_instance, item, CP_WINANSI);
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, posted));
    // The requests are made inside DdePostAdvise, so they can be counted at once without waiting.
    // A warm link is asked too, although its client gets no data.
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVREQ), accepted ? 1 : 0);
    if (accepted) {
        QVERIFY(QTest::qWaitFor([&] { return CountOf(client.seen, XTYP_ADVDATA) == 1; }, kWaitMs));
        const Seen* data = LastOf(client.seen, XTYP_ADVDATA);
        QCOMPARE(data->item, item);
        QCOMPARE(data->format, CF_TEXT);
        QCOMPARE(data->withData, withData);
        QCOMPARE(data->bytes, withData ? QByteArray("first", 6) : QByteArray());
        // Sent and freed: the handle was the library's.
        QVERIFY(!IsLive(DataServer::m_returned));

        // Stopped as it was started.
        QVERIFY(client.transact(conversation, item, XTYP_ADVSTOP, timeout, &result) != nullptr);
        if (timeout == TIMEOUT_ASYNC) {
            const Seen* done = client.completion(result);
            QVERIFY(done != nullptr);
            QVERIFY(done->withData);
            QCOMPARE(done->data2, ULONG_PTR(DDE_FACK));
        }
        const Seen* stopped = LastOf(DataServer::m_seen, XTYP_ADVSTOP);
        QVERIFY(stopped != nullptr);
        QCOMPARE(stopped->item, item);
    }
    // After the stop, or without a link, a post asks nothing and sends nothing.
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, posted));
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVREQ), accepted ? 1 : 0);
    // Gives unwanted data time to arrive before the count: whatever the post had sent would come
    // before this answer.
    QVERIFY(client.roundTrip(conversation));
    QCOMPARE(CountOf(client.seen, XTYP_ADVDATA), accepted ? 1 : 0);
    // A second stop finds no link.
    QVERIFY(client.transact(conversation, item, XTYP_ADVSTOP, kSync, &result) == nullptr);
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_NOTPROCESSED);
}

void TestDdeData::postAdviseReachesEachLinkOfTopicAndItem()
{
    FourLinks links;
    QVERIFY(links.linked());
    DataClient& first = links.clients[0];
    DataClient& second = links.clients[1];
    DataClient& other = links.clients[2];
    DataClient& silent = links.clients[3];
    const auto [toFirst, toSecond, toOther, toSilent] = links.conversations;
    DWORD result = 0;
    // A second link of the same client on the same item but in format 7. The post on Values/Value
    // therefore meets three links: CF_TEXT twice and format 7 once.
    QVERIFY(second.transact(toSecond, "Value", XTYP_ADVSTART, kSync, &result, 7));

    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "VALUE", CP_WINANSI);
    DataServer::m_advised = "second";
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, item));
    // One request for each link on the topic and item; each counts the requests of its topic,
    // item and format still to come, the last of each format none.
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVREQ), 3);
    QMap<UINT, QList<ULONG_PTR>> countsByFormat;
    // Only the low 16 bits of data1 hold the count. It runs down within one format: the two
    // CF_TEXT links see 1 and then 0, the single link in format 7 sees 0.
    for (const Seen& s : DataServer::m_seen) {
        if (s.type == XTYP_ADVREQ)
            countsByFormat[s.format].append(s.data1 & 0xFFFF);
    }
    QCOMPARE(countsByFormat, (QMap<UINT, QList<ULONG_PTR>>{{CF_TEXT, {1, 0}}, {7, {0}}}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return CountOf(first.seen, XTYP_ADVDATA) == 1
                   && CountOf(second.seen, XTYP_ADVDATA) == 2;
        },
        kWaitMs));
    QCOMPARE(LastOf(first.seen, XTYP_ADVDATA)->bytes, QByteArray("second", 7));
    // Each client sees its own string handle of the item (one per name, spelt as first made),
    // for each format of its links.
    QSet<QByteArray> seenBySecond;
    for (const Seen& s : second.seen) {
        if (s.type == XTYP_ADVDATA)
            seenBySecond.insert(s.item + " " + QByteArray::number(s.format));
    }
    // This client first linked as "value" and later as "Value". Both are one string handle that
    // keeps the first spelling, so both formats report "value"; CF_TEXT is 1.
    QCOMPARE(seenBySecond, (QSet<QByteArray>{"value 1", "value 7"}));
    QVERIFY(other.roundTrip(toOther));
    QVERIFY(silent.roundTrip(toSilent));
    QCOMPARE(CountOf(other.seen, XTYP_ADVDATA), 0);
    QCOMPARE(CountOf(silent.seen, XTYP_ADVDATA), 0);

    // A null answer to XTYP_ADVREQ sends nothing.
    HSZ quiet = DdeCreateStringHandleA(DataServer::m_instance, "silent", CP_WINANSI);
    // The server accepts this link but answers its advise request with null, so the count for the
    // first client stays at the 1 from the post before.
    QVERIFY(first.transact(toFirst, "silent", XTYP_ADVSTART, kSync, &result));
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, quiet));
    QVERIFY(first.roundTrip(toFirst));
    QCOMPARE(CountOf(first.seen, XTYP_ADVDATA), 1);
    QVERIFY(DdeFreeStringHandle(DataServer::m_instance, quiet));
    // A freed handle must be refused as a bad parameter. It must not pass for the null item, which
    // would mean every item.
    QVERIFY(!DdePostAdvise(DataServer::m_instance, topic, quiet));
    QCOMPARE(DdeGetLastError(DataServer::m_instance), DMLERR_INVALIDPARAMETER);
}

// A client's EC_DISABLE holds its links' data as it holds completions: XTYP_ADVDATA comes once
// the conversation is enabled, in the order the server posted it.
void TestDdeData::adviseDataHeldWhileTheClientIsDisabled()
{
    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    DWORD result = 0;
    // Started before the callbacks are disabled, so that the link exists and only its data is held
    // back.
    QVERIFY(client.transact(open.conversation, "Value", XTYP_ADVSTART, kSync, &result) != nullptr);
    QVERIFY(DdeEnableCallback(client.instance(), open.conversation, EC_DISABLE));
    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "Value", CP_WINANSI);
    // The server's callback reads m_advised during DdePostAdvise, so each post takes the text set
    // just before it and a later change does not alter data already sent.
    for (const char* advised : {"first", "second"}) {
        DataServer::m_advised = advised;
        QVERIFY(DdePostAdvise(DataServer::m_instance, topic, item));
    }
    // The answer comes after the data that the server sent before it.
    QVERIFY(client.roundTrip(open.conversation));
    QCOMPARE(CountOf(client.seen, XTYP_ADVDATA), 0);
    // EC_QUERYWAITING changes nothing and only says whether something is held. True here shows
    // that the data was kept and not dropped; after the delivery it must be false.
    QVERIFY(DdeEnableCallback(client.instance(), open.conversation, EC_QUERYWAITING));

    QVERIFY(DdeEnableCallback(client.instance(), open.conversation, EC_ENABLEALL));
    QVERIFY(QTest::qWaitFor([&] { return CountOf(client.seen, XTYP_ADVDATA) == 2; }, kWaitMs));
    QList<QByteArray> delivered;
    for (const Seen& seen : client.seen) {
        if (seen.type == XTYP_ADVDATA)
            delivered.append(seen.bytes);
    }
    QCOMPARE(delivered, (QList<QByteArray>{QByteArray("first", 6), QByteArray("second", 7)}));
    QVERIFY(!DdeEnableCallback(client.instance(), open.conversation, EC_QUERYWAITING));
}

// The server ends the conversation; DdeReconnect from the client's XTYP_DISCONNECT (a client in a
// process of its own: the reconnect is a synchronous call inside its own dispatch) starts its
// link again, and the server's data reaches the new conversation.
void TestDdeData::reconnectStartsTheLinksAgain()
{
    DataServer server;
    QVERIFY(server.up);
    QProcess peer;
    // The peer is a program of its own that reports its progress as lines of text. Its link is
    // answered by the server in this process, so the wait for "linked" has to let the Qt loop run.
    peer.start(DDE_DATA_PEER, {"client"});
    QVERIFY(WaitForLine(peer, "linked", kWaitMs));
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVSTART), 1);
    // The server's handle of the conversation, taken from its own callback, as the client's handle
    // lives in the other process.
    const HCONV first = LastOf(DataServer::m_seen, XTYP_ADVSTART)->conversation;
    QVERIFY(DdeDisconnect(first));
    QVERIFY(WaitForLine(peer, "reconnected", kWaitMs));

    QVERIFY(
        QTest::qWaitFor([] { return CountOf(DataServer::m_seen, XTYP_ADVSTART) == 2; }, kWaitMs));
    const Seen* again = LastOf(DataServer::m_seen, XTYP_ADVSTART);
    // The link must have been started on a new conversation, with the same item and format as
    // before; the peer gave neither again if DdeReconnect did its work.
    QVERIFY(again->conversation != first);
    QCOMPARE(again->item, QByteArray("Value"));
    QCOMPARE(again->format, CF_TEXT);
    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "Value", CP_WINANSI);
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, item));
    QVERIFY(WaitForLine(peer, "data first on the new conversation", kWaitMs));
    peer.kill();
    peer.waitForFinished(kWaitMs);
}

void TestDdeData::postAdviseWithWildcards_data()
{
    QTest::addColumn<QByteArray>("topic");         // empty: none, every topic
    QTest::addColumn<QByteArray>("item");          // empty: none, every item
    QTest::addColumn<QList<ULONG_PTR>>("counts");  // of each XTYP_ADVREQ, sorted
    QTest::addColumn<QList<int>>("advised");       // data that each client gets

    // The links: Values/Value of two clients, Other/Value, Values/Another.
    QTest::newRow("every topic") << QByteArray() << QByteArray("VALUE") << QList<ULONG_PTR>{0, 0, 1}
                                 << QList<int>{1, 1, 1, 0};
    QTest::newRow("every item") << QByteArray("values") << QByteArray() << QList<ULONG_PTR>{0, 0, 1}
                                << QList<int>{1, 1, 0, 1};
    // All four links: the pair on Values/Value gives 1 and 0, the two single ones 0 each.
    QTest::newRow("every link") << QByteArray() << QByteArray() << QList<ULONG_PTR>{0, 0, 0, 1}
                                << QList<int>{1, 1, 1, 1};
}

// A null topic, item or both posts for every link that the names given match.
void TestDdeData::postAdviseWithWildcards()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, item);
    QFETCH(QList<ULONG_PTR>, counts);
    QFETCH(QList<int>, advised);

    FourLinks links;
    QVERIFY(links.linked());

    const DWORD instance = DataServer::m_instance;
    // An empty column becomes a null handle, which DdePostAdvise takes as "any"; a handle made
    // from an empty text would not be the same thing.
    HSZ topicName = topic.isEmpty() ? nullptr : DdeCreateStringHandleA(instance, topic, CP_WINANSI);
    HSZ itemName = item.isEmpty() ? nullptr : DdeCreateStringHandleA(instance, item, CP_WINANSI);
    QVERIFY(DdePostAdvise(instance, topicName, itemName));
    QList<ULONG_PTR> seenCounts;
    for (const Seen& s : DataServer::m_seen) {
        if (s.type == XTYP_ADVREQ)
            seenCounts.append(s.data1 & 0xFFFF);
    }
    // The order in which the links are asked is not part of the test, so the counts are compared
    // sorted.
    std::sort(seenCounts.begin(), seenCounts.end());
    QCOMPARE(seenCounts, counts);
    QList<int> seenData;
    for (std::size_t i = 0; i < links.clients.size(); ++i) {
        // After each client's round trip its data has arrived if there was any, so a client that
        // must get nothing is checked as firmly as the others.
        QVERIFY(links.clients[i].roundTrip(links.conversations[i]));
        seenData.append(CountOf(links.clients[i].seen, XTYP_ADVDATA));
    }
    QCOMPARE(seenData, advised);
}

void TestDdeData::serverEndsInAnAdviseRequest_data()
{
    using Ending = DataServer::Ending;
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("answerOwned");
    QTest::addColumn<int>("requests");  // one per link until the instance is gone
    // Once the instance is gone the post must stop, so the second link is not asked. When only the
    // conversation at hand is disconnected, the post goes on to the other client's link, which
    // makes two requests.
    QTest::newRow("uninitialised, nothing answered") << Ending::Uninitialise << false << 1;
    QTest::newRow("uninitialised, its own handle answered") << Ending::Uninitialise << true << 1;
    QTest::newRow("each conversation disconnected, data answered")
        << Ending::Disconnect << false << 2;
    QTest::newRow("each conversation disconnected, its own handle answered")
        << Ending::Disconnect << true << 2;
}

// The conversation that a request was for is gone when its callback returns: nothing is sent.
void TestDdeData::serverEndsInAnAdviseRequest()
{
    QFETCH(DataServer::Ending, ending);
    QFETCH(bool, answerOwned);
    QFETCH(int, requests);
    DataServer server;
    QVERIFY(server.up);
    DataClient first, second;
    HCONV toFirst = first.connect("Data", "Values");
    HCONV toSecond = second.connect("Data", "Values");
    DWORD result = 0;
    QVERIFY(first.transact(toFirst, "Value", XTYP_ADVSTART, kSync, &result));
    QVERIFY(second.transact(toSecond, "Value", XTYP_ADVSTART, kSync, &result));
    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "Value", CP_WINANSI);
    // Set only after both links are started, so the first advise request of the post below is the
    // first to use it.
    DataServer::m_endOnAdviseRequest = ending;
    DataServer::m_answerOwnedOnAdviseRequest = answerOwned;
    // Called from outside any callback: the instance's and the conversation's memory must
    // outlive the callback's end.
    DdePostAdvise(DataServer::m_instance, topic, item);
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVREQ), requests);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return CountOf(first.seen, XTYP_DISCONNECT) == 1
                   && CountOf(second.seen, XTYP_DISCONNECT) == 1;
        },
        kWaitMs));
    QCOMPARE(CountOf(first.seen, XTYP_ADVDATA) + CountOf(second.seen, XTYP_ADVDATA), 0);
    // The answer is freed as if it had been sent, unless the application's; an uninitialised
    // instance's handles go with it.
    if (ending == DataServer::Ending::Disconnect)
        QCOMPARE(IsLive(DataServer::m_returned), answerOwned);
    // The library frees the uninitialised instance from a zero-length timer of the loop, not at
    // the process's exit.
    QCoreApplication::processEvents();
}

void TestDdeData::linksEndWithTheirConversation_data()
{
    QTest::addColumn<bool>("clientDies");
    QTest::newRow("the client disconnects") << false;
    QTest::newRow("the client's process dies") << true;
}

// Both ways of losing the client must look the same to the server: one XTYP_DISCONNECT, no
// XTYP_ADVSTOP, and no link left for a later post.
void TestDdeData::linksEndWithTheirConversation()
{
    QFETCH(bool, clientDies);

    DataServer server;
    QVERIFY(server.up);
    QProcess peer;
    std::unique_ptr<DataClient> client;
    if (clientDies) {
        peer.start(DDE_DATA_PEER, {"client"});
        QVERIFY(WaitForLine(peer, "linked", kWaitMs));
    } else {
        client = std::make_unique<DataClient>();
        HCONV conversation = client->connect("Data", "Values");
        DWORD result = 0;
        QVERIFY(client->transact(conversation, "Value", XTYP_ADVSTART, kSync, &result));
        QVERIFY(DdeDisconnect(conversation));
    }
    // Checked before the peer is killed, so that the link is known to have existed; without it the
    // zero counts below would prove nothing.
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVSTART), 1);
    if (clientDies)
        peer.kill();
    QVERIFY(QTest::qWaitFor([&] { return CountOf(DataServer::m_seen, XTYP_DISCONNECT) == 1; },
                            kWaitMs));
    // As in DDEML, the end of a conversation ends its links without XTYP_ADVSTOP.
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVSTOP), 0);
    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "Value", CP_WINANSI);
    // The post succeeds although no link is left: finding nobody to tell is no error.
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, item));
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVREQ), 0);
    // Waits for the killed peer. In the other row the process was never started and this returns
    // at once.
    peer.waitForFinished(kWaitMs);
}

void TestDdeData::foreignPeersAreRefused()
{
    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    HCONV conversation = open.conversation;
    DWORD result = 0;
    // The link must exist, since data for an item that is not linked could be dropped for that
    // reason alone and the forged signal would test nothing.
    QVERIFY(client.transact(conversation, "Value", XTYP_ADVSTART, kSync, &result));
    const std::string path = dde::LiveConversation(conversation)->path;
    const char* clientName = nullptr;
    sd_bus_get_unique_name(dde::LiveConversation(conversation)->instance->bus(), &clientName);
    // Copied, because the name that sd-bus gives belongs to the connection.
    const std::string clientBusName = clientName;
    const int before = int(DataServer::m_seen.size());

    RawPeer foreign;
    // The path is right and the conversation live, so the refusal can rest only on who calls. The
    // data "1" goes out with Poke alone.
    for (const char* member : {"Request", "Poke", "AdviseStart", "AdviseStop"})
        QCOMPARE(foreign.call(path, member, "Value", "1"),
                 QByteArray("org.freedesktop.DBus.Error.AccessDenied"));
    QCOMPARE(int(DataServer::m_seen.size()), before);

    // The client's server path, its linked item: but not its server.
    QVERIFY(foreign.forgeAdviseData(clientBusName, path, "Value"));
    // forgeAdviseData returned once the bus had passed the signal on, so the forged signal was on
    // its way to the client before this answer and has been handled when the count is read.
    QVERIFY(client.roundTrip(conversation));
    QCOMPARE(CountOf(client.seen, XTYP_ADVDATA), 0);
}

void TestDdeData::malformedAdviseDataIsDropped_data()
{
    QTest::addColumn<AdviseBody>("body");
    QTest::newRow("without its flag") << AdviseBody::WithoutFlag;
    QTest::newRow("its flag a number") << AdviseBody::FlagAsNumber;
    QTest::newRow("without data and flag") << AdviseBody::WithoutDataAndFlag;
}

// From the client's own server, on its path and linked item: only the arguments are wrong.
void TestDdeData::malformedAdviseDataIsDropped()
{
    QFETCH(AdviseBody, body);
    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    DWORD result = 0;
    QVERIFY(client.transact(open.conversation, "Value", XTYP_ADVSTART, kSync, &result));

    const Seen* started = LastOf(DataServer::m_seen, XTYP_ADVSTART);
    QVERIFY(started != nullptr);
    QVERIFY(SendAdviseData(started->conversation, body, "malformed"));
    // The bus keeps a sender's order: once the server's own post is seen, the signal before it
    // was seen too.
    HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "Value", CP_WINANSI);
    // Different from the "malformed" bytes, so the one delivery that is allowed can be told from
    // the signal that must be dropped.
    DataServer::m_advised = "posted";
    QVERIFY(DdePostAdvise(DataServer::m_instance, topic, item));
    QVERIFY(QTest::qWaitFor([&] { return CountOf(client.seen, XTYP_ADVDATA) > 0; }, kWaitMs));
    // Lets a second delivery show itself before the count is required to be exactly 1.
    QVERIFY(client.roundTrip(open.conversation));
    QCOMPARE(CountOf(client.seen, XTYP_ADVDATA), 1);
    QCOMPARE(LastOf(client.seen, XTYP_ADVDATA)->bytes, QByteArray("posted", 7));
}

// Tries each limit from both sides: the largest value that fits is accepted and one more is
// refused, and a refused call must not reach the server's callback. The raw peer sends the calls,
// so it is the server's own check that answers.
void TestDdeData::boundsOfTheServer()
{
    DataServer server;
    QVERIFY(server.up);
    RawPeer peer;
    const std::string path = peer.connect();
    QVERIFY(!path.empty());
    const int before = int(DataServer::m_seen.size());
    QVERIFY(kMaxData >= kLargestData);
    QCOMPARE(peer.call(path, "Poke", "ok", QByteArray(qsizetype(kMaxData + 1), 'x')),
             QByteArray("org.freedesktop.DBus.Error.LimitsExceeded"));
    // 256 bytes is one too many for an item. The 255 below are accepted: the server does nothing
    // with that name, but the reply is a normal one and not an error.
    QCOMPARE(peer.call(path, "Request", QByteArray(256, 'i')),
             QByteArray("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(int(DataServer::m_seen.size()), before);
    QCOMPARE(peer.call(path, "Poke", "ok", QByteArray(qsizetype(kMaxData), 'x')), QByteArray());
    QCOMPARE(peer.call(path, "Request", QByteArray(255, 'i')), QByteArray());

    QVERIFY(dde::kMaxLinksPerConversation >= kManyLinks);
    QList<QByteArray> items;
    for (std::size_t i = 0; i < dde::kMaxLinksPerConversation; ++i)
        items.append("item" + QByteArray::number(qulonglong(i)));
    // Sent together and then awaited together, so that thousands of links cost one wait instead of
    // a round trip each.
    const QList<QByteArray> answers = peer.callEach(path, "AdviseStart", items);
    QCOMPARE(answers.count(QByteArray()), qsizetype(dde::kMaxLinksPerConversation));
    // The same link again replaces itself; one more does not fit.
    QCOMPARE(peer.call(path, "AdviseStart", "ITEM0"), QByteArray());
    QCOMPARE(peer.call(path, "AdviseStart", "one more"),
             QByteArray("org.freedesktop.DBus.Error.LimitsExceeded"));
    // One for each link that fitted and one for "ITEM0", which matches "item0" without regard to
    // case and takes its place. The link over the limit was refused before the callback.
    QCOMPARE(CountOf(DataServer::m_seen, XTYP_ADVSTART), int(dde::kMaxLinksPerConversation) + 1);
}

void TestDdeData::largestDataTravels_data()
{
    QTest::addColumn<UINT>("type");
    QTest::newRow("a request's answer") << XTYP_REQUEST;
    QTest::newRow("advise data") << XTYP_ADVSTART;
}

// The largest data that programs send (16 MiB) reaches the client whole, once each way.
void TestDdeData::largestDataTravels()
{
    QFETCH(UINT, type);
    OpenData open;
    QVERIFY(open.isUp());
    DataClient& client = open.client;
    DWORD result = 0;
    // For a request the return is the data. For an advise start it only says that the link was
    // accepted, and the data follows with the post below.
    HDDEDATA answer = client.transact(open.conversation, "largest", type, kSync, &result);
    QVERIFY(answer != nullptr);
    QByteArray received;
    if (type == XTYP_REQUEST) {
        received = BytesOf(answer);
        DdeFreeDataHandle(answer);
    } else {
        HSZ topic = DdeCreateStringHandleA(DataServer::m_instance, "Values", CP_WINANSI);
        HSZ item = DdeCreateStringHandleA(DataServer::m_instance, "largest", CP_WINANSI);
        QVERIFY(DdePostAdvise(DataServer::m_instance, topic, item));
        QVERIFY(QTest::qWaitFor([&] { return CountOf(client.seen, XTYP_ADVDATA) == 1; }, kWaitMs));
        received = LastOf(client.seen, XTYP_ADVDATA)->bytes;
    }
    // Size and number of zeros must both be 16 * 1024 * 1024: the first shows that nothing was cut
    // off or added, the second that each byte is still zero.
    QCOMPARE(received.size(), qsizetype(kLargestData));
    QCOMPARE(received.count('\0'), qsizetype(kLargestData));
}

void TestDdeData::serverDiesDuringARequest_data()
{
    QTest::addColumn<DWORD>("timeout");
    QTest::newRow("asynchronous, the server killed") << TIMEOUT_ASYNC;
    // Its bus answers the call for the server that left: that is no timeout.
    QTest::newRow("synchronous, the server exits") << kSync;
}

void TestDdeData::serverDiesDuringARequest()
{
    QFETCH(DWORD, timeout);

    QProcess peer;
    peer.start(DDE_DATA_PEER, {"server"});
    QVERIFY(WaitForLine(peer, "ready", kWaitMs));
    DataClient client;
    HCONV conversation = client.connect("DataPeer", "Anything");
    QVERIFY(conversation != nullptr);
    DWORD result = 0;
    // A first request that works: the peer sends back the item's name and its NUL, 5 bytes for
    // "Name". The failure after it can then not be blamed on a peer that never answered.
    HDDEDATA data = client.transact(conversation, "Name", XTYP_REQUEST, kSync, &result);
    QVERIFY(data != nullptr);
    QCOMPARE(BytesOf(data), QByteArray("Name", 5));
    DdeFreeDataHandle(data);

    if (timeout == TIMEOUT_ASYNC) {
        QVERIFY(client.transact(conversation, "hang", XTYP_REQUEST, TIMEOUT_ASYNC, &result));
        // The kill waits until the peer says that it has the request, so it dies in the middle of
        // answering and not before the call reached it.
        QVERIFY(WaitForLine(peer, "requesting", kWaitMs));
        peer.kill();
        const Seen* done = client.completion(result);
        QVERIFY(done != nullptr);
        QVERIFY(!done->withData);
    } else {
        QVERIFY(client.transact(conversation, "exit", XTYP_REQUEST, kSync, &result) == nullptr);
    }
    // Both ways must report a dead server, not DMLERR_NOTPROCESSED or a timeout, although to the
    // caller the transaction has failed just the same.
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_SERVER_DIED);
    QVERIFY(QTest::qWaitFor([&] { return CountOf(client.seen, XTYP_DISCONNECT) == 1; }, kWaitMs));
    peer.waitForFinished(kWaitMs);
}

// Provides main() with a QCoreApplication, whose event loop the parties in this process need, and
// without a display. The moc output is included below because the class with Q_OBJECT is defined
// in a source and not in a header.
QTEST_GUILESS_MAIN(TestDdeData)
#include "tst_dde_data.moc"
