// The flow of transactions against a private session bus: a server that holds its calls
// (DdeEnableCallback, CBR_BLOCK), a client that abandons them, forged replies, and the errors
// that every failing call leaves. A test server of this file and the common test client are two
// instances in this process; a peer in a child process leaves or is killed.

#include <systemd/sd-bus.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QProcess>
#include <QTest>

#include "dde/adapters/ddeml_qt.h"
#include "dde/core/dde_bounds.h"
#include "dde/core/dde_instance.h"
#include "dde/ddeml.h"
#include "dde_test_parties.h"
#include "hostile_peer.h"
#include "private_session.h"
#include "process_lines.h"

namespace {

// Upper limit of each wait for an event. QTest::qWaitFor returns as soon as its condition holds,
// so only a failing run spends the whole time.
constexpr int kWaitMs = 10000;
constexpr std::size_t kMaxHeld = dde::kMaxHeldCalls;
// What real programs leave held, which the bound must take.
constexpr std::size_t kManyHeld = 4000;

// DDEML hands a callback's yes, no or status word back in the type of a data handle. The result is
// a number in pointer width and must not be accessed or freed as a handle.
HDDEDATA Status(UINT word)
{
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(word));
}

// Registers "Velmo" and accepts any topic. An execute is answered by its text: "ok"
// acknowledged, "busy" busy, "block" blocked the first time it comes (CBR_BLOCK) and
// acknowledged when it comes again, anything else not processed. A request is answered "data",
// a poke acknowledged, an advise start accepted.
class FlowServer {
public:
    // A DDEML callback is a plain function without a user pointer, so what it notes is static.
    // Each new server starts the notes afresh, which means that only one FlowServer may exist at a
    // time. m_disableOnConfirm is not reset here; init() does that before each test.
    FlowServer()
    {
        m_deliveries.clear();
        m_conversations.clear();
        m_disconnects = 0;
        m_blockedOnce = false;
        // After a failure m_registered stays false, which a test sees through isUp().
        if (DdeInitializeA(&m_instance, callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
            return;
        m_loop.emplace(m_instance);
        // The handle serves only the registration and is freed after it; the name stays registered
        // until the destructor ends the instance.
        HSZ name = DdeCreateStringHandleA(m_instance, "Velmo", CP_WINANSI);
        m_registered = DdeNameService(m_instance, name, nullptr, DNS_REGISTER) != nullptr;
        DdeFreeStringHandle(m_instance, name);
    }
    // The destructor's body runs before the members go, so the instance ends while m_loop still
    // exists.
    ~FlowServer() { DdeUninitialize(m_instance); }
    FlowServer(const FlowServer&) = delete;
    FlowServer& operator=(const FlowServer&) = delete;

    bool isUp() const { return m_registered; }
    DWORD instance() const { return m_instance; }

    // One entry for each transaction that reaches the callback, in order of arrival. A call
    // answered CBR_BLOCK appears twice, once for each delivery, and a call that is still held does
    // not appear.
    static inline QList<QByteArray> m_deliveries;
    // Appended at XTYP_CONNECT_CONFIRM and not shortened at a disconnect, so the size counts the
    // conversations confirmed since the server was made.
    static inline QList<HCONV> m_conversations;
    static inline int m_disconnects = 0;
    static inline bool m_blockedOnce = false;
    // When set, each new conversation is disabled as soon as it is confirmed.
    static inline bool m_disableOnConfirm = false;

private:
    // The callback is not told its instance; where a call needs it, it is taken from the
    // conversation with dde::InstanceIdOf.
    static HDDEDATA callback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data,
                             ULONG_PTR, ULONG_PTR)
    {
        switch (type) {
        case XTYP_CONNECT:
            // Any nonzero answer accepts. Neither string handle is looked at, so a client may name
            // whatever topic it likes.
            return Status(1);
        case XTYP_CONNECT_CONFIRM:
            m_conversations.append(conversation);
            // Disabling inside the confirmation comes before the conversation's first transaction
            // is delivered. A test that disabled it later from outside could lose that race
            // against a client in another process.
            if (m_disableOnConfirm)
                DdeEnableCallback(dde::InstanceIdOf(conversation), conversation, EC_DISABLE);
            return nullptr;
        case XTYP_DISCONNECT:
            ++m_disconnects;
            return nullptr;
        case XTYP_EXECUTE: {
            DWORD size = 0;
            const BYTE* bytes = DdeAccessData(data, &size);
            // Reads up to the first NUL, so each command has to contain one; ExecuteText appends
            // it. Bytes after the NUL go unseen, which heldBytesOfAClientAreBounded uses to send
            // large commands that still read "ok".
            const QByteArray text(reinterpret_cast<const char*>(bytes));
            // Noted before the answer is chosen, so that the delivery which ends in CBR_BLOCK is
            // counted too.
            m_deliveries.append(text);
            if (text == "block" && !m_blockedOnce) {
                // Only the first "block" is blocked. When the same call is delivered again after
                // enabling, the flag is set and the answer below is DDE_FACK; otherwise it would
                // block without end.
                m_blockedOnce = true;
                return CBR_BLOCK;
            }
            return Status(text == "ok" || text == "block" ? DDE_FACK
                          : text == "busy"                ? DDE_FBUSY
                                                          : DDE_FNOTPROCESSED);
        }
        case XTYP_REQUEST: {
            m_deliveries.append("request");
            const BYTE bytes[] = "data";
            // The size counts the closing NUL, 5 bytes for "data". Returning the handle passes it
            // to the library, so it is not freed here.
            return DdeCreateDataHandle(dde::InstanceIdOf(conversation), bytes, sizeof bytes, 0,
                                       nullptr, CF_TEXT, 0);
        }
        case XTYP_POKE:
            m_deliveries.append("poke");
            return Status(DDE_FACK);
        case XTYP_ADVSTART:
            m_deliveries.append("advise start");
            return Status(1);
        default:
            return nullptr;
        }
    }

    DWORD m_instance = 0;
    // Optional because the loop takes the instance id, which is known only once DdeInitializeA has
    // succeeded.
    std::optional<DdeQtLoop> m_loop;
    bool m_registered = false;
};

// Takes names of up to 63 characters and a NUL; the one item used here, "LastPosition", has 12.
// The buffer starts as an empty string, so a name that cannot be read gives an empty result if
// nothing is written.
QByteArray NameOf(DWORD instance, HSZ name)
{
    char text[64] = "";
    DdeQueryStringA(instance, name, text, sizeof text, CP_WINANSI);
    return text;
}

// What DdeQueryConvInfo gave of a transaction during its own XTYP_XACT_COMPLETE: the item's name
// is read there, while its handle is sure to live.
struct OwnInfo {
    // What DdeQueryConvInfo returned: the bytes it filled in, or 0 if it did not know the
    // transaction.
    UINT copied = 0;
    CONVINFO info{};
    QByteArray item;
};

// A client that notes its completions, and what DdeQueryConvInfo tells of each there; with
// blockFirst its callback answers CBR_BLOCK to the first completion it sees.
class BlockingClient {
public:
    // Clears the notes of the client before it, as the callback writes to static members.
    // m_blockFirst is left alone: a test sets it after construction, and the first completion
    // takes it back.
    BlockingClient()
    {
        m_completions.clear();
        m_ownInfos.clear();
        if (DdeInitializeA(&m_instance, callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
            m_instance = 0;
        m_loop.emplace(m_instance);
    }
    ~BlockingClient() { DdeUninitialize(m_instance); }
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    DWORD instance() const { return m_instance; }
    // A conversation with the flow server once the server has it too; null if none.
    HCONV connectToFlowServer() const
    {
        // One handle serves as service and topic, since the flow server accepts any topic.
        HSZ name = DdeCreateStringHandleA(m_instance, "Velmo", CP_WINANSI);
        HCONV conversation = DdeConnect(m_instance, name, name, nullptr);
        DdeFreeStringHandle(m_instance, name);
        // DdeConnect may return before the server's callback has had XTYP_CONNECT_CONFIRM, and
        // callers go on to use FlowServer::m_conversations.last(). The server must be made before
        // this call, because its constructor empties that list.
        const bool confirmed =
            QTest::qWaitFor([] { return !FlowServer::m_conversations.isEmpty(); }, kWaitMs);
        return confirmed ? conversation : nullptr;
    }
    // The flat list lets a test compare ids, statuses and their order in one QCOMPARE. A
    // completion that was blocked is noted at each of its deliveries.
    static inline QList<ULONG_PTR> m_completions;  // id, status word, id, status word, …
    static inline QList<OwnInfo> m_ownInfos;
    static inline bool m_blockFirst = false;

private:
    static HDDEDATA callback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA, ULONG_PTR id,
                             ULONG_PTR status)
    {
        if (type != XTYP_XACT_COMPLETE)
            return nullptr;
        // Noted before the answer is decided, so that a blocked completion leaves its pair here as
        // well.
        m_completions << id << status;
        OwnInfo own;
        own.info.cb = sizeof own.info;
        own.copied = DdeQueryConvInfo(conversation, DWORD(id), &own.info);
        // An execute has no item, so its handle is null and the name stays empty.
        if (own.info.hszItem != nullptr)
            own.item = NameOf(dde::InstanceIdOf(conversation), own.info.hszItem);
        m_ownInfos.append(own);
        // The exchange makes the block a single one: the first completion is answered CBR_BLOCK
        // and the flag falls, so the same completion is accepted when it is delivered again.
        return std::exchange(m_blockFirst, false) ? CBR_BLOCK : nullptr;
    }

    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
};

// A raw bus connection beside the parties: it pings them, and forges replies to them.
class BusPeer {
public:
    // Connects to the user bus that the environment names, so initTestCase must have started the
    // private bus before a BusPeer is made.
    BusPeer() { sd_bus_open_user(&m_bus); }
    // Flushes first, so that a message still queued on this connection goes out before it closes.
    ~BusPeer() { sd_bus_flush_close_unref(m_bus); }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    // Answered by sd-bus inside the peer's dispatch: once answered, the peer has handled every
    // message that reached it before. The parties answer from this thread's loop.
    bool ping(const std::string& peer)
    {
        // The call is asynchronous on purpose. The pinged party answers from this very thread, so
        // a blocking sd_bus_call would keep it from answering and end in a timeout.
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(m_bus, &call, peer.c_str(), "/",
                                           "org.freedesktop.DBus.Peer", "Ping")
            < 0)
            return false;
        // One BusPeer pings several times; without the reset the answer to an earlier ping would
        // end this wait at once.
        m_answered = false;
        m_failed = false;
        // A timeout of 0 takes sd-bus's default. Without a slot the callback belongs to the
        // connection, which the destructor closes, so it is not called on a BusPeer that has gone.
        const int sent = sd_bus_call_async(m_bus, nullptr, call, &BusPeer::onReply, this, 0);
        // The connection keeps its own reference to the queued message, so this one is given up
        // whether or not sending succeeded.
        sd_bus_message_unref(call);
        // This connection is not attached to the Qt loop, so the condition itself drains it with
        // sd_bus_process until nothing is left to do. Between two checks qWaitFor runs the Qt
        // loop, in which the pinged party reads its messages and answers.
        return sent >= 0
               && QTest::qWaitFor(
                   [this] {
                       while (sd_bus_process(m_bus, nullptr) > 0) { }
                       return m_answered;
                   },
                   kWaitMs)
               && !m_failed;
    }

    // An execute's acknowledgement from this peer for the client's call with serial cookie.
    bool forgeAcknowledgement(const std::string& client, std::uint64_t cookie)
    {
        // The cookie is the serial of the client's own call, so the reply matches an outstanding
        // call in everything but its sender.
        return SendForgedReply(m_bus, client.c_str(), cookie);
    }

private:
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        auto* self = static_cast<BusPeer*>(userdata);
        // An error also arrives when sd-bus gives up on the call or the peer has left the bus;
        // ping() then ends its wait early and returns false.
        self->m_failed = sd_bus_message_is_method_error(reply, nullptr);
        self->m_answered = true;
        return 1;
    }

    sd_bus* m_bus = nullptr;
    bool m_answered = false;
    bool m_failed = false;
};

// Runs one execute. With a timeout in milliseconds it waits and returns null when the server does
// not acknowledge; with TIMEOUT_ASYNC it returns at once and result receives the transaction's id.
HDDEDATA ExecuteText(HCONV conversation, const QByteArray& text, DWORD timeout, DWORD* result)
{
    // The server reads the command as a C string, so the NUL is sent and counted: "ok" goes out as
    // 3 bytes. The buffer ends with this function, even when the transaction is asynchronous and
    // goes on.
    const QByteArray command = text + '\0';
    return DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command.constData())),
                                DWORD(command.size()), conversation, nullptr, CF_TEXT, XTYP_EXECUTE,
                                timeout, result);
}

// Returns the ids in the order of the commands. A command that could not be started leaves no id,
// so callers compare the sizes before they index the list.
QList<DWORD> SendAll(HCONV conversation, const QList<QByteArray>& commands)
{
    QList<DWORD> ids;
    for (const QByteArray& command : commands) {
        DWORD id = 0;
        if (ExecuteText(conversation, command, TIMEOUT_ASYNC, &id) != nullptr)
            ids.append(id);
    }
    return ids;
}

// Two asynchronous transactions of type (a request, a poke or an advise start) on one item.
QList<DWORD> SendTwice(HCONV conversation, UINT type)
{
    const DWORD instance = dde::InstanceIdOf(conversation);
    HSZ item = DdeCreateStringHandleA(instance, "LastPosition", CP_WINANSI);
    // Only a poke carries data, 6 bytes with the NUL. A request and an advise start pass null and
    // 0.
    BYTE poked[] = "poked";
    const bool poke = type == XTYP_POKE;
    QList<DWORD> ids;
    // Two, so that a test can see the second wait behind the first.
    for (int i = 0; i < 2; ++i) {
        DWORD id = 0;
        if (DdeClientTransaction(poke ? poked : nullptr, poke ? sizeof poked : 0, conversation,
                                 item, CF_TEXT, type, TIMEOUT_ASYNC, &id)
            != nullptr)
            ids.append(id);
    }
    // Freed while the transactions may still be outstanding. transactionKnownDuringItsCompletion
    // then checks that the item's name can still be read from the transaction.
    DdeFreeStringHandle(instance, item);
    return ids;
}

// QID_SYNC asks for the conversation itself instead of one of its asynchronous transactions.
// Callers mask the ST_ bit that they want; a failed query gives 0.
UINT StatusOf(HCONV conversation)
{
    CONVINFO info{};
    info.cb = sizeof info;
    return DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0 ? info.wStatus : 0;
}

// Collects one field of the client's completions in the order they were logged: data1 holds the
// transaction's id, data2 its status word.
QList<ULONG_PTR> Completed(ULONG_PTR CallbackEvent::*field)
{
    QList<ULONG_PTR> values;
    for (const CallbackEvent& event : TestClient::m_log.events) {
        if (event.type == XTYP_XACT_COMPLETE)
            values.append(event.*field);
    }
    return values;
}

// A client's conversation with the flow server, both of this process.
struct FlowConversation {
    // The order of the members matters. The server must have registered its name before
    // conversation connects through client, and destruction runs backwards, so the client ends
    // before the server does.
    FlowServer server;
    TestClient client;
    // Null if the connect fails, which each test checks first. The server's side may not be
    // confirmed yet at this point, so tests also wait for serverSide().
    HCONV conversation = client.connect("Velmo", "DDEServer_VELMO");
    BusPeer peer;

    HCONV serverSide() const
    {
        // The newest conversation that was confirmed. After a second connect, as in
        // abandonedTransactionsNeverComplete, this is no longer the partner of the member
        // conversation.
        return FlowServer::m_conversations.isEmpty() ? nullptr : FlowServer::m_conversations.last();
    }
    // The server has handled every call the client made before, and the client every answer
    // that the server sent before.
    bool bothHandledAll()
    {
        // The first ping goes to the server, the peer of the client's conversation, and the second
        // to the client. The other way round, an answer that the server sends while handling the
        // last calls could still be under way. Both conversations must be alive, as their records
        // are read without a check.
        return peer.ping(dde::LiveConversation(conversation)->peer)
               && peer.ping(dde::LiveConversation(serverSide())->peer);
    }
};

// Makes one call fail as the row says, on the client's instance unless it says otherwise.
// Returns whether the call failed.
bool FailOneCall(const QByteArray& call, FlowConversation& open, DWORD& instance)
{
    const DWORD client = open.client.instance();
    // Rows that fail on the server's instance set it anew, since DdeGetLastError is kept for each
    // instance.
    instance = client;
    // The address of a local variable serves as a handle that the library did not give out.
    int notAHandle = 0;
    CONVINFO info{};
    info.cb = sizeof info;
    BYTE byte = 0;
    // Made and freed in each row, though only four rows use it. These preparing calls must leave
    // no error themselves, or it could be taken for the error of the row.
    HDDEDATA freed = DdeCreateDataHandle(client, &byte, 1, 0, nullptr, CF_TEXT, 0);
    DdeFreeDataHandle(freed);
    HSZ velmo = DdeCreateStringHandleA(client, "Velmo", CP_WINANSI);
    HSZ nobody = DdeCreateStringHandleA(client, "Nobody", CP_WINANSI);
    // The rows are told apart by their text, which must match everyFailureSetsLastError_data
    // letter for letter.
    if (call == "a string handle of a null text")
        return DdeCreateStringHandleA(client, nullptr, CP_WINANSI) == nullptr;
    // DDEML strings hold at most 255 characters, so 256 is the shortest length that is refused.
    if (call == "a string handle of 256 characters")
        return DdeCreateStringHandleA(client, QByteArray(256, 'a').constData(), CP_WINANSI)
               == nullptr;
    // The handle was made by the client and is looked up in the server's instance. The assignment
    // behind && runs only after the call has failed, and its nonzero id keeps the result true.
    if (call == "a string handle of another instance") {
        char text[8];
        return DdeQueryStringA(open.server.instance(), velmo, text, sizeof text, CP_WINANSI) == 0
               && (instance = open.server.instance()) != 0;
    }
    if (call == "a name service of a client-only instance")
        return DdeNameService(client, velmo, nullptr, DNS_REGISTER) == nullptr;
    // The part in brackets has the form of a unique bus name. A name that already points to one
    // instance cannot be registered, even by an instance that may offer services.
    if (call == "a name service of an instance-specific name") {
        instance = open.server.instance();
        HSZ name = DdeCreateStringHandleA(instance, "Velmo(:1.5)", CP_WINANSI);
        return DdeNameService(instance, name, nullptr, DNS_REGISTER) == nullptr;
    }
    // In DDEML a null name stands for every name when unregistering; when registering it names
    // nothing.
    if (call == "a name service with no name to register") {
        instance = open.server.instance();
        return DdeNameService(instance, nullptr, nullptr, DNS_REGISTER) == nullptr;
    }
    // Both handles are valid and only the service is absent, so the error is about the
    // conversation and not about a parameter.
    if (call == "a connect that nobody accepts")
        return DdeConnect(client, nobody, nobody, nullptr) == nullptr;
    // The cb field must give the structure's real size. The service exists, so the size alone is
    // at fault.
    if (call == "a connect with a context of the wrong size") {
        CONVCONTEXT context{};
        context.cb = 3;
        return DdeConnect(client, velmo, velmo, &context) == nullptr;
    }
    if (call == "a disconnect of no conversation")
        return !DdeDisconnect(reinterpret_cast<HCONV>(&notAHandle));
    if (call == "conversation information of no conversation")
        return DdeQueryConvInfo(reinterpret_cast<HCONV>(&notAHandle), QID_SYNC, &info) == 0;
    if (call == "conversation information into a short structure") {
        // Overrides the correct size set above; the conversation is a live one.
        info.cb = 4;
        return DdeQueryConvInfo(open.conversation, QID_SYNC, &info) == 0;
    }
    // No transaction has been started on this conversation yet, so 77 cannot be an id of it.
    if (call == "conversation information of a transaction never started")
        return DdeQueryConvInfo(open.conversation, 77, &info) == 0;
    if (call == "a transaction on no conversation")
        return ExecuteText(reinterpret_cast<HCONV>(&notAHandle), "ok", 5000, nullptr) == nullptr;
    if (call == "a transaction of a type not carried")
        return DdeClientTransaction(nullptr, 0, open.conversation, nullptr, CF_TEXT, XTYP_CONNECT,
                                    5000, nullptr)
               == nullptr;
    // The handle and the instance belong together here. What is refused is a transaction started
    // by the server's end of a conversation.
    if (call == "a transaction from the server's side") {
        instance = open.server.instance();
        return ExecuteText(open.serverSide(), "ok", 5000, nullptr) == nullptr;
    }
    if (call == "an execute answered busy")
        return ExecuteText(open.conversation, "busy", 5000, nullptr) == nullptr;
    if (call == "an execute not processed")
        return ExecuteText(open.conversation, "unknown", 5000, nullptr) == nullptr;
    // With its conversations disabled the server holds the call and sends no answer, so the wait
    // runs out each time. A short timeout of 100 ms keeps the row quick.
    if (call == "an execute not answered in time") {
        DdeEnableCallback(open.server.instance(), nullptr, EC_DISABLE);
        return ExecuteText(open.conversation, "ok", 100, nullptr) == nullptr;
    }
    // The handle holds 1 byte and the read starts at offset 2, behind its end.
    if (call == "data read past its end")
        return DdeGetData(DdeCreateDataHandle(client, &byte, 1, 0, nullptr, CF_TEXT, 0), nullptr, 0,
                          2)
               == 0;
    if (call == "data of a freed handle read")
        return DdeGetData(freed, nullptr, 0, 0) == 0;
    if (call == "data of a freed handle accessed")
        return DdeAccessData(freed, nullptr) == nullptr;
    if (call == "data of a freed handle unaccessed")
        return !DdeUnaccessData(freed);
    if (call == "a freed data handle freed again")
        return !DdeFreeDataHandle(freed);
    // HDATA_APPOWNED, value 1, is the flag DDEML defines here, so 0x8 is unknown.
    if (call == "a data handle with an unknown command")
        return DdeCreateDataHandle(client, &byte, 1, 0, nullptr, CF_TEXT, 0x8) == nullptr;
    // The id stays in instance although it no longer names one; reading its error gives
    // DMLERR_DLL_NOT_INITIALIZED again and again.
    if (call == "a call after DdeUninitialize") {
        DdeUninitialize(client);
        return DdeCreateStringHandleA(client, "Velmo", CP_WINANSI) == nullptr;
    }
    // A row whose text matches nothing above counts as a call that did not fail, so the test
    // reports it.
    return false;
}

}  // namespace

class TestDdeFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void heldUntilEnabled_data();
    void heldUntilEnabled();
    void dataTransactionsAreHeldToo();
    void enableOneDeliversOne();
    void floodOfDisabledConversationIsAnsweredBusy();
    void heldBytesOfAClientAreBounded();
    void serverEndsWithHeldCalls();
    void heldCallOfLeavingClientIsDropped();
    void enableCallbackRefusals_data();
    void enableCallbackRefusals();
    void abandonedTransactionsNeverComplete_data();
    void abandonedTransactionsNeverComplete();
    void abandonRefusals_data();
    void abandonRefusals();
    void forgedReplyLeavesNothingPending_data();
    void forgedReplyLeavesNothingPending();
    void everyFailureSetsLastError_data();
    void everyFailureSetsLastError();
    void programMayLeaveWithoutUninitialising();
    void clientCompletionsHeldUntilEnabled_data();
    void clientCompletionsHeldUntilEnabled();
    void transactionKnownDuringItsCompletion_data();
    void transactionKnownDuringItsCompletion();
    void lastErrorOfTheConversation();

private:
    // Owned by the test object, so one bus serves all the tests and outlasts the parties that each
    // of them makes.
    std::unique_ptr<PrivateBus> m_bus;
};

void TestDdeFlow::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->isRunning());
}

// Runs before each row of each test. The FlowServer constructor leaves this flag alone, so without
// the reset a test that set it would disable the conversations of the next one.
void TestDdeFlow::init()
{
    FlowServer::m_disableOnConfirm = false;
}

void TestDdeFlow::heldUntilEnabled_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QList<ULONG_PTR>>("statuses");

    const QList<QByteArray> commands{"ok", "busy", "unknown"};
    const QList<ULONG_PTR> statuses{DDE_FACK, DDE_FBUSY, DDE_FNOTPROCESSED};
    QTest::newRow("the conversation disabled")
        << QByteArray("conversation") << commands << statuses;
    QTest::newRow("every conversation disabled") << QByteArray("instance") << commands << statuses;
    // "block" comes first, so "ok" and "busy" have to wait behind it. Its own final status is
    // DDE_FACK, from the second delivery.
    QTest::newRow("blocked by the callback")
        << QByteArray("callback") << QList<QByteArray>{"block", "ok", "busy"}
        << QList<ULONG_PTR>{DDE_FACK, DDE_FACK, DDE_FBUSY};
}

// No answer reaches the client while the conversation is held; the callback's answers follow
// EC_ENABLEALL, in the order the calls came.
void TestDdeFlow::heldUntilEnabled()
{
    QFETCH(QByteArray, how);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QList<ULONG_PTR>, statuses);
    FlowConversation open;
    QVERIFY(open.server.isUp());
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    // Null stands for every conversation of the instance. In the callback row nothing is disabled
    // here, as the answer CBR_BLOCK does it.
    HCONV target = how == "conversation" ? open.serverSide() : nullptr;
    if (how != "callback")
        QVERIFY(DdeEnableCallback(open.server.instance(), target, EC_DISABLE));

    const QList<DWORD> ids = SendAll(open.conversation, commands);
    QCOMPARE(ids.size(), commands.size());
    // Makes the zero below mean something: without it no completion would have been seen simply
    // because the calls had not arrived yet.
    QVERIFY(open.bothHandledAll());
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 0);
    // In the callback row "block" was delivered once before it stopped the conversation; in the
    // others the callback has seen nothing.
    QCOMPARE(FlowServer::m_deliveries.size(), how == "callback" ? 1 : 0);
    QVERIFY(DdeEnableCallback(open.server.instance(), target, EC_QUERYWAITING));
    QCOMPARE(StatusOf(open.serverSide()) & ST_BLOCKED, ST_BLOCKED);

    QVERIFY(DdeEnableCallback(open.server.instance(), target, EC_ENABLEALL));
    QVERIFY(QTest::qWaitFor(
        [&] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == commands.size(); }, kWaitMs));
    // Widened from DWORD so that the list has the type that Completed() returns.
    QList<ULONG_PTR> expectedIds(ids.begin(), ids.end());
    QCOMPARE(Completed(&CallbackEvent::data1), expectedIds);
    QCOMPARE(Completed(&CallbackEvent::data2), statuses);
    // In the callback row the deliveries are block, block, ok, busy. Leaving out the first gives
    // the commands in the order they were sent.
    QCOMPARE(FlowServer::m_deliveries.mid(how == "callback" ? 1 : 0), commands);
    // The queue is empty now, which EC_QUERYWAITING reports as FALSE.
    QVERIFY(!DdeEnableCallback(open.server.instance(), target, EC_QUERYWAITING));
    QCOMPARE(StatusOf(open.serverSide()) & ST_BLOCKED, 0u);
}

// Request, poke and advise start wait in the same queue as executes, in the order they came.
void TestDdeFlow::dataTransactionsAreHeldToo()
{
    FlowConversation open;
    QVERIFY(open.server.isUp());
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_DISABLE));

    HSZ item = DdeCreateStringHandleA(open.client.instance(), "LastPosition", CP_WINANSI);
    BYTE poked[] = "poked";
    QList<ULONG_PTR> ids;
    // This order is the one expected of the deliveries and of the completions below.
    for (const UINT type : {XTYP_REQUEST, XTYP_POKE, XTYP_ADVSTART}) {
        DWORD id = 0;
        const bool poke = type == XTYP_POKE;
        QVERIFY(DdeClientTransaction(poke ? poked : nullptr, poke ? sizeof poked : 0,
                                     open.conversation, item, CF_TEXT, type, TIMEOUT_ASYNC, &id)
                != nullptr);
        ids.append(id);
    }
    QVERIFY(open.bothHandledAll());
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 0);
    QVERIFY(FlowServer::m_deliveries.isEmpty());

    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_ENABLEALL));
    QVERIFY(
        QTest::qWaitFor([&] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 3; }, kWaitMs));
    QCOMPARE(FlowServer::m_deliveries, (QList<QByteArray>{"request", "poke", "advise start"}));
    QCOMPARE(Completed(&CallbackEvent::data1), ids);
    // A request that brought data completes with DDE_FACK as well, like the poke and the advise
    // start.
    QCOMPARE(Completed(&CallbackEvent::data2), (QList<ULONG_PTR>{DDE_FACK, DDE_FACK, DDE_FACK}));
    // A completion that succeeded must be marked withData, also for the poke and the advise start,
    // to which the server returns no data handle.
    for (const CallbackEvent& event : TestClient::m_log.events)
        QVERIFY(event.type != XTYP_XACT_COMPLETE || event.withData);
    DdeFreeStringHandle(open.client.instance(), item);
}

void TestDdeFlow::enableOneDeliversOne()
{
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    const DWORD server = open.server.instance();
    QVERIFY(DdeEnableCallback(server, open.serverSide(), EC_DISABLE));
    // Three calls for two single releases: one is left waiting at the end of the loop, so the
    // queries in it hold in both rounds.
    QCOMPARE(SendAll(open.conversation, {"ok", "busy", "ok"}).size(), 3);
    QVERIFY(open.bothHandledAll());

    for (int delivered = 1; delivered <= 2; ++delivered) {
        QVERIFY(DdeEnableCallback(server, open.serverSide(), EC_ENABLEONE));
        QVERIFY(QTest::qWaitFor(
            [&] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == delivered; }, kWaitMs));
        // The wait above stops at the first moment the count fits. A further call released by
        // mistake would show up only after both sides have caught up.
        QVERIFY(open.bothHandledAll());
        QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), delivered);
        QCOMPARE(FlowServer::m_deliveries.size(), delivered);
        QCOMPARE(StatusOf(open.serverSide()) & ST_BLOCKED, ST_BLOCKED);
        QVERIFY(DdeEnableCallback(server, open.serverSide(), EC_QUERYWAITING));
    }
    // Null releases a conversation that was disabled through its own handle, too.
    QVERIFY(DdeEnableCallback(server, nullptr, EC_ENABLEALL));
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 3; }, kWaitMs));
    QCOMPARE(Completed(&CallbackEvent::data2), (QList<ULONG_PTR>{DDE_FACK, DDE_FBUSY, DDE_FACK}));

    // Enabled for one while nothing waits: the next call is delivered, the one after it held.
    QVERIFY(DdeEnableCallback(server, open.serverSide(), EC_ENABLEONE));
    // ST_BLOCKNEXT marks a release that has not been used yet. The next call uses it up, after
    // which the state is ST_BLOCKED, as checked at the end.
    QCOMPARE(StatusOf(open.serverSide()) & ST_BLOCKNEXT, ST_BLOCKNEXT);
    QCOMPARE(SendAll(open.conversation, {"ok", "ok"}).size(), 2);
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 4; }, kWaitMs));
    // The count of 4 is the three completions from before and the one call let through. Once both
    // sides have caught up it must still be 4, with the second call held.
    QVERIFY(open.bothHandledAll());
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 4);
    QCOMPARE(StatusOf(open.serverSide()) & (ST_BLOCKED | ST_BLOCKNEXT), ST_BLOCKED);
}

// Beyond the bound of held calls a disabled conversation answers busy at once; what it holds is
// delivered once it is enabled.
void TestDdeFlow::floodOfDisabledConversationIsAnsweredBusy()
{
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_DISABLE));
    QVERIFY(kMaxHeld >= kManyHeld);
    // If the bound were 4000, 4003 calls would go out: the first 4000 are held and the last 3 are
    // answered busy.
    const QList<QByteArray> flood(kMaxHeld + 3, "ok");
    const QList<DWORD> ids = SendAll(open.conversation, flood);
    QCOMPARE(ids.size(), flood.size());

    // The last three are answered once the server has read them all, which takes the client's
    // loop a while to send: none before them is answered, and none after.
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 3; }, kWaitMs));
    QVERIFY(open.bothHandledAll());
    // The calls that are refused complete ahead of all those sent before them, so the completions
    // do not follow the order of sending here.
    QList<ULONG_PTR> lastIds(ids.end() - 3, ids.end());
    QCOMPARE(Completed(&CallbackEvent::data1), lastIds);
    QCOMPARE(Completed(&CallbackEvent::data2), QList<ULONG_PTR>(3, DDE_FBUSY));
    // The completion of an asynchronous transaction that failed sets the instance's error too,
    // without a call of the program that fails.
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_BUSY);
    QVERIFY(FlowServer::m_deliveries.isEmpty());

    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_ENABLEALL));
    QVERIFY(QTest::qWaitFor(
        [&] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == flood.size(); }, kWaitMs));
    // Leaves out the three busy answers; each call that was held is then acknowledged.
    QCOMPARE(Completed(&CallbackEvent::data2).mid(3), QList<ULONG_PTR>(kMaxHeld, DDE_FACK));
}

// What a disabled conversation holds for its client is bounded in bytes too: a call that would
// pass the budget is answered busy however few are held, and a smaller one after it still fits.
void TestDdeFlow::heldBytesOfAClientAreBounded()
{
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_DISABLE));
    // "ok" and its NUL, then filler to the size with the NUL that ExecuteText adds: the largest
    // command first, then one that the budget's room beside it cannot take.
    const auto command = [](std::size_t size) {
        // Gives exactly size bytes on the wire once ExecuteText has added its NUL. For size 10
        // that is 3 for "ok" and its NUL, 6 of filler and 1 for the last NUL. The size must be at
        // least 4.
        return QByteArray("ok", 3) + QByteArray(qsizetype(size - 4), 'x');
    };
    // What the budget leaves beside the largest command. A command of just this size would fill
    // the budget exactly if only the commands' bytes counted; the test expects it to be refused,
    // while the 3 bytes of "ok" after it still fit.
    const std::size_t room = dde::kMaxHeldBytesPerClient - dde::kMaxDataBytes;
    const QList<DWORD> ids =
        SendAll(open.conversation, {command(dde::kMaxDataBytes), command(room), "ok"});
    QCOMPARE(ids.size(), 3);

    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
    // The middle command is the one answered at once. The first and the third are held, though the
    // third was sent later.
    QCOMPARE(Completed(&CallbackEvent::data1), QList<ULONG_PTR>{ids[1]});
    QCOMPARE(Completed(&CallbackEvent::data2), QList<ULONG_PTR>{DDE_FBUSY});
    QVERIFY(FlowServer::m_deliveries.isEmpty());

    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_ENABLEALL));
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 3; }, kWaitMs));
    // After the busy answer the held calls complete in the order they were sent, with a gap where
    // the refused one stood.
    QCOMPARE(Completed(&CallbackEvent::data1).mid(1), (QList<ULONG_PTR>{ids[0], ids[2]}));
    QCOMPARE(Completed(&CallbackEvent::data2).mid(1), (QList<ULONG_PTR>{DDE_FACK, DDE_FACK}));
}

// The server ends a conversation that holds calls: each completes as failed before the client's
// XTYP_DISCONNECT.
void TestDdeFlow::serverEndsWithHeldCalls()
{
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    QVERIFY(DdeEnableCallback(open.server.instance(), open.serverSide(), EC_DISABLE));
    QCOMPARE(SendAll(open.conversation, {"ok", "ok"}).size(), 2);
    QVERIFY(open.bothHandledAll());

    QVERIFY(DdeDisconnect(open.serverSide()));
    QVERIFY(QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    // Counted once XTYP_DISCONNECT has been logged, and that is also the last event, so both
    // completions came before it.
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 2);
    QCOMPARE(TestClient::m_log.events.last().type, XTYP_DISCONNECT);
    // A completion that failed carries no data, which tells it from an acknowledged one.
    for (const CallbackEvent& event : TestClient::m_log.events)
        QVERIFY(!event.withData);
    QVERIFY(FlowServer::m_deliveries.isEmpty());
}

void TestDdeFlow::heldCallOfLeavingClientIsDropped()
{
    FlowServer server;
    QVERIFY(server.isUp());
    // Set before the child starts, so that its conversation is held from the confirmation on and
    // its execute cannot slip through.
    FlowServer::m_disableOnConfirm = true;
    QProcess peer;
    peer.start(DDE_TEST_PEER, {"send"});
    QVERIFY(WaitForLine(peer, "sent", kWaitMs));
    // The child's line says only that it has sent the call. The kill must wait until the server
    // holds it, or there would be nothing to drop.
    QVERIFY(QTest::qWaitFor(
        [&] { return DdeEnableCallback(server.instance(), nullptr, EC_QUERYWAITING) != 0; },
        kWaitMs));

    // A killed process cannot disconnect by itself, so the server has to learn of its end without
    // any word from the client.
    peer.kill();
    QVERIFY(QTest::qWaitFor([] { return FlowServer::m_disconnects == 1; }, kWaitMs));
    QVERIFY(!DdeEnableCallback(server.instance(), nullptr, EC_QUERYWAITING));
    // Enabling would deliver whatever was still queued, so the empty list of deliveries after it
    // shows that the call went with its conversation.
    QVERIFY(DdeEnableCallback(server.instance(), nullptr, EC_ENABLEALL));
    QVERIFY(FlowServer::m_deliveries.isEmpty());
    peer.waitForFinished(kWaitMs);
}

void TestDdeFlow::enableCallbackRefusals_data()
{
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<UINT>("command");
    QTest::addColumn<UINT>("error");
    QTest::newRow("unknown instance")
        << QByteArray("instance") << EC_DISABLE << DMLERR_DLL_NOT_INITIALIZED;
    QTest::newRow("not a conversation")
        << QByteArray("bogus") << EC_DISABLE << DMLERR_INVALIDPARAMETER;
    QTest::newRow("another instance's conversation")
        << QByteArray("foreign") << EC_DISABLE << DMLERR_INVALIDPARAMETER;
    QTest::newRow("unknown command")
        << QByteArray("conversation") << 0x7u << DMLERR_INVALIDPARAMETER;
}

void TestDdeFlow::enableCallbackRefusals()
{
    QFETCH(QByteArray, what);
    QFETCH(UINT, command);
    QFETCH(UINT, error);
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    int notAHandle = 0;
    // An id far from the two in use. The conversation passed with it is a real one, so the
    // instance alone is wrong.
    DWORD instance = what == "instance" ? open.server.instance() + 1000 : open.server.instance();
    // The foreign row passes the client's end of the same conversation. It is a live handle of
    // this process, but not one of the server's instance.
    HCONV conversation = what == "bogus"     ? reinterpret_cast<HCONV>(&notAHandle)
                         : what == "foreign" ? open.conversation
                                             : open.serverSide();
    QVERIFY(!DdeEnableCallback(instance, conversation, command));
    QCOMPARE(DdeGetLastError(instance), error);
    // Nothing changed: the conversation still answers.
    QVERIFY(ExecuteText(open.conversation, "ok", 5000, nullptr) != nullptr);
}

void TestDdeFlow::abandonedTransactionsNeverComplete_data()
{
    // The number abandoned counts from the front of the ids: 1 leaves the second and third to
    // complete, 2 only the third, 3 none.
    QTest::addColumn<QByteArray>("which");
    QTest::addColumn<int>("abandoned");
    QTest::newRow("one by its id") << QByteArray("id") << 1;
    QTest::newRow("all of the conversation (id 0)") << QByteArray("conversation") << 2;
    QTest::newRow("all of the instance (no conversation)") << QByteArray("instance") << 3;
}

// The server holds the calls while the client abandons them; its answers, once it is enabled,
// reach no completion callback. The others complete as usual.
void TestDdeFlow::abandonedTransactionsNeverComplete()
{
    QFETCH(QByteArray, which);
    QFETCH(int, abandoned);
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    // A second conversation of the same client shows that an abandon by conversation leaves its
    // neighbour alone.
    HCONV other = open.client.connect("Velmo", "DDEServer_VELMO");
    QVERIFY(other != nullptr);
    QVERIFY(QTest::qWaitFor([] { return FlowServer::m_conversations.size() == 2; }, kWaitMs));
    // Null holds the calls of both conversations, so that they are all outstanding when they are
    // abandoned.
    QVERIFY(DdeEnableCallback(open.server.instance(), nullptr, EC_DISABLE));
    const QList<DWORD> ids = SendAll(open.conversation, {"ok", "ok"}) + SendAll(other, {"ok"});
    QCOMPARE(ids.size(), 3);
    QVERIFY(open.bothHandledAll());

    const DWORD client = open.client.instance();
    if (which == "id")
        QVERIFY(DdeAbandonTransaction(client, open.conversation, ids[0]));
    else if (which == "conversation")
        QVERIFY(DdeAbandonTransaction(client, open.conversation, 0));
    else
        QVERIFY(DdeAbandonTransaction(client, nullptr, 0));
    CONVINFO info{};
    info.cb = sizeof info;
    // The first id is among the abandoned ones in each row, and it is forgotten at once, before
    // the server has answered.
    QCOMPARE(DdeQueryConvInfo(open.conversation, ids[0], &info), 0u);
    QCOMPARE(DdeGetLastError(client), DMLERR_UNFOUND_QUEUE_ID);

    QVERIFY(DdeEnableCallback(open.server.instance(), nullptr, EC_ENABLEALL));
    // All three still reach the server: an abandon takes effect on the client's side and does not
    // take back the calls.
    QVERIFY(QTest::qWaitFor([] { return FlowServer::m_deliveries.size() == 3; }, kWaitMs));
    // The client must have read the late answers before the completions are counted, or an
    // unwanted one could still be to come.
    QVERIFY(open.bothHandledAll());
    QList<ULONG_PTR> completing(ids.begin() + abandoned, ids.end());
    QCOMPARE(Completed(&CallbackEvent::data1), completing);
    // Answers to abandoned transactions leave no error behind; the one from the query above was
    // already taken by its reading.
    QCOMPARE(DdeGetLastError(client), DMLERR_NO_ERROR);
    // The conversation goes on.
    QVERIFY(ExecuteText(open.conversation, "ok", 5000, nullptr) != nullptr);
}

void TestDdeFlow::abandonRefusals_data()
{
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<UINT>("error");
    QTest::newRow("unknown instance") << QByteArray("instance") << DMLERR_DLL_NOT_INITIALIZED;
    QTest::newRow("not a conversation") << QByteArray("bogus") << DMLERR_INVALIDPARAMETER;
    QTest::newRow("a server's conversation") << QByteArray("server") << DMLERR_INVALIDPARAMETER;
    QTest::newRow("a transaction that completed")
        << QByteArray("completed") << DMLERR_UNFOUND_QUEUE_ID;
    QTest::newRow("a transaction never started")
        << QByteArray("unknown") << DMLERR_UNFOUND_QUEUE_ID;
}

void TestDdeFlow::abandonRefusals()
{
    QFETCH(QByteArray, what);
    QFETCH(UINT, error);
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    // This transaction completes before the refusals are tried, so its id was once valid and is so
    // no longer.
    const QList<DWORD> ids = SendAll(open.conversation, {"ok"});
    QCOMPARE(ids.size(), 1);
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));

    int notAHandle = 0;
    DWORD instance = what == "instance" ? open.client.instance() + 1000 : open.client.instance();
    // The instance is changed along with the handle, so that the pair fits and the refusal comes
    // from the server's side of the conversation.
    if (what == "server")
        instance = open.server.instance();
    HCONV conversation = what == "bogus"    ? reinterpret_cast<HCONV>(&notAHandle)
                         : what == "server" ? open.serverSide()
                                            : open.conversation;
    // Only one transaction was started, so an id 100 further on has not been given out.
    const DWORD id = what == "unknown" ? ids[0] + 100 : ids[0];
    QVERIFY(!DdeAbandonTransaction(instance, conversation, id));
    QCOMPARE(DdeGetLastError(instance), error);
}

void TestDdeFlow::forgedReplyLeavesNothingPending_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("the server's own answer comes") << QByteArray("answer");
    QTest::newRow("the server disconnects") << QByteArray("disconnect");
    QTest::newRow("the server is killed") << QByteArray("killed");
}

// Another peer acknowledges an outstanding execute in the server's place. The transaction stays
// open until the server's own answer (busy here) or the server's end completes it.
void TestDdeFlow::forgedReplyLeavesNothingPending()
{
    QFETCH(QByteArray, end);
    const bool inChild = end == "killed";
    // Made only for the rows in which the server lives in this process. Declared before the
    // client, so the client ends first.
    std::unique_ptr<FlowServer> server;
    QProcess child;
    TestClient client;
    if (inChild) {
        child.start(DDE_TEST_PEER, {"server"});
        QVERIFY(WaitForLine(child, "ready", kWaitMs));
    } else {
        server = std::make_unique<FlowServer>();
        // The conversation is disabled from its confirmation on, which keeps "busy" outstanding
        // while the reply is forged. In the child the command "hang" has that part.
        FlowServer::m_disableOnConfirm = true;
    }
    HCONV conversation =
        inChild ? client.connect("PeerService", "Anything") : client.connect("Velmo", "Anything");
    QVERIFY(conversation != nullptr);
    const QList<DWORD> ids = SendAll(conversation, {inChild ? "hang" : "busy"});
    QCOMPARE(ids.size(), 1);
    // The call must have reached the server before the forgery, so that a reply to it could be
    // believed at all.
    if (inChild)
        QVERIFY(WaitForLine(child, "executing", kWaitMs));
    else
        QVERIFY(QTest::qWaitFor(
            [&] { return DdeEnableCallback(server->instance(), nullptr, EC_QUERYWAITING) != 0; },
            kWaitMs));

    // The string belongs to the client's connection and is not freed here.
    const char* self = nullptr;
    QVERIFY(sd_bus_get_unique_name(dde::LiveConversation(conversation)->instance->bus(), &self)
            >= 0);
    BusPeer forger;
    // Takes the serial from the client's own record of the outstanding transaction, found by its
    // id.
    QVERIFY(forger.forgeAcknowledgement(
        self, dde::LiveConversation(conversation)->pending.at(ids[0])->cookie()));
    // The ping follows the forgery on one connection.
    QVERIFY(forger.ping(self));
    // The client has read the forged acknowledgement by now and must not have completed the
    // transaction with it.
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 0);

    if (end == "answer")
        QVERIFY(DdeEnableCallback(server->instance(), nullptr, EC_ENABLEALL));
    else if (end == "disconnect")
        QVERIFY(DdeDisconnect(FlowServer::m_conversations.last()));
    else
        child.kill();
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
    const CallbackEvent* completion = TestClient::m_log.first(XTYP_XACT_COMPLETE);
    QCOMPARE(completion->data1, ULONG_PTR(ids[0]));
    // Only the server's answer brings a status word; when the conversation ends instead, it is 0.
    QCOMPARE(completion->data2, ULONG_PTR(end == "answer" ? DDE_FBUSY : 0));
    QVERIFY(!completion->withData);
    // The three ends leave different errors, so a program can tell a busy server from one that
    // disconnected and one that died.
    QCOMPARE(DdeGetLastError(client.instance()), end == "answer"       ? DMLERR_BUSY
                                                 : end == "disconnect" ? DMLERR_NO_CONV_ESTABLISHED
                                                                       : DMLERR_SERVER_DIED);
    if (inChild)
        child.waitForFinished(kWaitMs);
}

void TestDdeFlow::everyFailureSetsLastError_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<UINT>("error");
    // Each text is both the name of the row and the key by which FailOneCall picks its call, so a
    // new row needs a branch there.
    const std::pair<const char*, UINT> rows[] = {
        {"a string handle of a null text", DMLERR_INVALIDPARAMETER},
        {"a string handle of 256 characters", DMLERR_INVALIDPARAMETER},
        {"a string handle of another instance", DMLERR_INVALIDPARAMETER},
        {"a name service of a client-only instance", DMLERR_DLL_USAGE},
        {"a name service of an instance-specific name", DMLERR_INVALIDPARAMETER},
        {"a name service with no name to register", DMLERR_INVALIDPARAMETER},
        {"a connect that nobody accepts", DMLERR_NO_CONV_ESTABLISHED},
        {"a connect with a context of the wrong size", DMLERR_INVALIDPARAMETER},
        {"a disconnect of no conversation", DMLERR_INVALIDPARAMETER},
        {"conversation information of no conversation", DMLERR_INVALIDPARAMETER},
        {"conversation information into a short structure", DMLERR_INVALIDPARAMETER},
        {"conversation information of a transaction never started", DMLERR_UNFOUND_QUEUE_ID},
        {"a transaction on no conversation", DMLERR_INVALIDPARAMETER},
        {"a transaction of a type not carried", DMLERR_INVALIDPARAMETER},
        {"a transaction from the server's side", DMLERR_INVALIDPARAMETER},
        {"an execute answered busy", DMLERR_BUSY},
        {"an execute not processed", DMLERR_NOTPROCESSED},
        {"an execute not answered in time", DMLERR_EXECACKTIMEOUT},
        {"data read past its end", DMLERR_INVALIDPARAMETER},
        {"data of a freed handle read", DMLERR_INVALIDPARAMETER},
        {"data of a freed handle accessed", DMLERR_INVALIDPARAMETER},
        {"data of a freed handle unaccessed", DMLERR_INVALIDPARAMETER},
        {"a freed data handle freed again", DMLERR_INVALIDPARAMETER},
        {"a data handle with an unknown command", DMLERR_INVALIDPARAMETER},
        {"a call after DdeUninitialize", DMLERR_DLL_NOT_INITIALIZED},
    };
    for (const auto& [call, error] : rows)
        QTest::newRow(call) << QByteArray(call) << error;
}

// Each failing call leaves its error, which one reading takes: the next reading gives
// DMLERR_NO_ERROR (DMLERR_DLL_NOT_INITIALIZED for an instance that has gone).
void TestDdeFlow::everyFailureSetsLastError()
{
    QFETCH(QByteArray, call);
    QFETCH(UINT, error);
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return open.serverSide() != nullptr; }, kWaitMs));
    // Reading also clears, so both instances start without an error and what is found below comes
    // from FailOneCall.
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_NO_ERROR);
    QCOMPARE(DdeGetLastError(open.server.instance()), DMLERR_NO_ERROR);

    DWORD instance = 0;
    QVERIFY(FailOneCall(call, open, instance));
    QCOMPARE(DdeGetLastError(instance), error);
    // The second reading shows that the first one took the error away.
    QCOMPARE(DdeGetLastError(instance),
             error == DMLERR_DLL_NOT_INITIALIZED ? error : DMLERR_NO_ERROR);
    if (instance != open.client.instance() && instance != open.server.instance())
        DdeUninitialize(instance);
}

// The library's own state outlives the program's objects: returning from main with an instance
// and its conversation still open ends the process cleanly, and the server sees its client go.
void TestDdeFlow::programMayLeaveWithoutUninitialising()
{
    FlowServer server;
    QVERIFY(server.isUp());
    QProcess peer;
    peer.start(DDE_TEST_PEER, {"leave"});
    // The server answers the child's connect from this thread's loop.
    QVERIFY(QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, kWaitMs));
    // A crash while the process winds down would show here, even if the child had done all its
    // work.
    QCOMPARE(peer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.exitCode(), 0);
    // The conversation was really made: the list keeps it after the disconnect.
    QCOMPARE(FlowServer::m_conversations.size(), 1);
    QVERIFY(QTest::qWaitFor([] { return FlowServer::m_disconnects == 1; }, kWaitMs));
}

// The client's transaction types, each with its state while it is outstanding.
constexpr std::pair<const char*, std::pair<UINT, UINT>> kClientTypes[] = {
    {"execute", {XTYP_EXECUTE, XST_EXECSENT}},
    {"request", {XTYP_REQUEST, XST_REQSENT}},
    {"poke", {XTYP_POKE, XST_POKESENT}},
    {"advise start", {XTYP_ADVSTART, XST_ADVSENT}},
};

void TestDdeFlow::clientCompletionsHeldUntilEnabled_data()
{
    QTest::addColumn<bool>("byCallback");
    QTest::addColumn<UINT>("type");
    QTest::addColumn<UINT>("state");
    for (const auto& [name, typeAndState] : kClientTypes) {
        // Each type gives two rows, one disabled from outside and one blocked by its own first
        // completion.
        QTest::addRow("%s, the client's conversation disabled", name)
            << false << typeAndState.first << typeAndState.second;
        QTest::addRow("%s, blocked by the completion callback", name)
            << true << typeAndState.first << typeAndState.second;
    }
}

// The client's answers to an execute, a request, a poke or an advise start wait while its
// conversation is disabled, outstanding still; its completions follow EC_ENABLEALL in order, a
// blocked one first again.
void TestDdeFlow::clientCompletionsHeldUntilEnabled()
{
    QFETCH(bool, byCallback);
    QFETCH(UINT, type);
    QFETCH(UINT, state);
    FlowServer server;
    BlockingClient client;
    HCONV conversation = client.connectToFlowServer();
    QVERIFY(conversation != nullptr);
    // Set before anything is sent, as the first completion of any transaction uses it up.
    if (byCallback)
        BlockingClient::m_blockFirst = true;
    else
        QVERIFY(DdeEnableCallback(client.instance(), conversation, EC_DISABLE));

    // The two executes get different statuses, which shows their order; the two transactions of
    // another type are told apart by id only.
    const QList<DWORD> ids = type == XTYP_EXECUTE ? SendAll(conversation, {"ok", "busy"})
                                                  : SendTwice(conversation, type);
    QCOMPARE(ids.size(), 2);
    BusPeer peer;
    // First the server, which answers both calls, then the client, which reads the answers, as in
    // FlowConversation::bothHandledAll.
    QVERIFY(peer.ping(dde::LiveConversation(conversation)->peer)
            && peer.ping(dde::LiveConversation(FlowServer::m_conversations.last())->peer));
    // The server was not disabled and has dealt with both calls. What waits now are the answers,
    // on the client's side.
    QCOMPARE(FlowServer::m_deliveries.size(), 2);
    const QList<ULONG_PTR> blocked{ids[0], DDE_FACK};
    // In the callback row the first completion has been seen once and refused with CBR_BLOCK; the
    // second waits behind it.
    QCOMPARE(BlockingClient::m_completions, byCallback ? blocked : QList<ULONG_PTR>{});
    QVERIFY(DdeEnableCallback(client.instance(), conversation, EC_QUERYWAITING));
    QCOMPARE(StatusOf(conversation) & ST_BLOCKED, ST_BLOCKED);
    CONVINFO info{};
    info.cb = sizeof info;
    QVERIFY(DdeQueryConvInfo(conversation, ids[0], &info) != 0);
    // A completion that is held or blocked does not end its transaction, which still shows the
    // state it had when sent.
    QCOMPARE(info.wConvst, state);

    QVERIFY(DdeEnableCallback(client.instance(), nullptr, EC_ENABLEALL));
    const QList<ULONG_PTR> all{ids[0], DDE_FACK, ids[1],
                               type == XTYP_EXECUTE ? ULONG_PTR(DDE_FBUSY) : DDE_FACK};
    // With ids 1 and 2 the callback row gives the ids 1, 1, 2, the blocked completion coming again
    // ahead of the next; the other row gives 1, 2.
    const QList<ULONG_PTR> expected = byCallback ? blocked + all : all;
    QVERIFY(QTest::qWaitFor([&] { return BlockingClient::m_completions.size() == expected.size(); },
                            kWaitMs));
    QCOMPARE(BlockingClient::m_completions, expected);
    QVERIFY(!DdeEnableCallback(client.instance(), conversation, EC_QUERYWAITING));
}

void TestDdeFlow::transactionKnownDuringItsCompletion_data()
{
    QTest::addColumn<UINT>("type");
    QTest::addColumn<UINT>("state");
    for (const auto& [name, typeAndState] : kClientTypes)
        QTest::newRow(name) << typeAndState.first << typeAndState.second;
}

// An asynchronous transaction's id is known while it is outstanding and during its own
// XTYP_XACT_COMPLETE: its user handle, type, format, item and state; after that it is not.
void TestDdeFlow::transactionKnownDuringItsCompletion()
{
    QFETCH(UINT, type);
    QFETCH(UINT, state);
    FlowServer server;
    BlockingClient client;
    HCONV conversation = client.connectToFlowServer();
    QVERIFY(conversation != nullptr);
    // Keeps the answer back, so that the transaction can be given its user handle and be queried
    // while it is outstanding.
    QVERIFY(DdeEnableCallback(server.instance(), nullptr, EC_DISABLE));
    // SendTwice starts two transactions and only the second one's id is kept. Completions come in
    // order, so the one looked at is the last to arrive.
    const QList<DWORD> ids =
        type == XTYP_EXECUTE ? SendAll(conversation, {"ok"}) : SendTwice(conversation, type).mid(1);
    QCOMPARE(ids.size(), 1);
    // The number is attached to this one transaction and must come back in hUser during its
    // completion.
    QVERIFY(DdeSetUserHandle(conversation, ids[0], 77));
    // An execute has no item. The empty text compares equal to the item that OwnInfo starts with,
    // so one comparison below serves all four types.
    const QByteArray item = type == XTYP_EXECUTE ? "" : "LastPosition";
    CONVINFO outstanding{};
    outstanding.cb = sizeof outstanding;
    QVERIFY(DdeQueryConvInfo(conversation, ids[0], &outstanding) != 0);
    QCOMPARE(outstanding.hszItem != nullptr, !item.isEmpty());
    if (!item.isEmpty())
        QCOMPARE(NameOf(client.instance(), outstanding.hszItem), item);

    QVERIFY(DdeEnableCallback(server.instance(), nullptr, EC_ENABLEALL));
    QVERIFY(QTest::qWaitFor(
        [&] { return BlockingClient::m_completions.contains(ULONG_PTR(ids[0])); }, kWaitMs));
    // No transaction follows the awaited one, so the newest note is its own.
    const OwnInfo& own = BlockingClient::m_ownInfos.last();
    QCOMPARE(own.copied, UINT(sizeof(CONVINFO)));
    QCOMPARE(own.info.hUser, ULONG_PTR(77));
    QCOMPARE(own.info.wType, type);
    QCOMPARE(own.info.wFmt, UINT(CF_TEXT));
    QCOMPARE(own.info.wConvst, state);
    QCOMPARE(own.item, item);
    CONVINFO after{};
    after.cb = sizeof after;
    // Once the callback has returned without blocking, the transaction is forgotten and its id is
    // refused.
    QCOMPARE(DdeQueryConvInfo(conversation, ids[0], &after), 0u);
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_UNFOUND_QUEUE_ID);
}

// CONVINFO's wLastError is the error of the conversation's last transaction, synchronous or
// asynchronous; a transaction that succeeds clears it.
void TestDdeFlow::lastErrorOfTheConversation()
{
    FlowConversation open;
    QVERIFY(open.conversation != nullptr);
    // A failed query gives ~0u, which matches none of the errors compared below, so it cannot pass
    // for DMLERR_NO_ERROR.
    const auto lastError = [&open] {
        CONVINFO info{};
        info.cb = sizeof info;
        return DdeQueryConvInfo(open.conversation, QID_SYNC, &info) != 0 ? info.wLastError : ~0u;
    };
    QCOMPARE(lastError(), DMLERR_NO_ERROR);
    QVERIFY(ExecuteText(open.conversation, "busy", 5000, nullptr) == nullptr);
    QCOMPARE(lastError(), DMLERR_BUSY);
    // DdeGetLastError takes the instance's error; the conversation keeps its own.
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_BUSY);
    // Unlike the instance's error, the conversation's error is not used up by reading it.
    QCOMPARE(lastError(), DMLERR_BUSY);
    QVERIFY(ExecuteText(open.conversation, "ok", 5000, nullptr) != nullptr);
    QCOMPARE(lastError(), DMLERR_NO_ERROR);
    // An asynchronous failure reaches the conversation only with its completion, so the test waits
    // for that. The count is 1 because the two synchronous transactions above log no
    // XTYP_XACT_COMPLETE.
    QCOMPARE(SendAll(open.conversation, {"unknown"}).size(), 1);
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
    QCOMPARE(lastError(), DMLERR_NOTPROCESSED);
}

// Runs with a QCoreApplication, which gives the event loop that the waits need without asking for
// a display. The moc file is included because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestDdeFlow)
#include "tst_dde_flow.moc"
