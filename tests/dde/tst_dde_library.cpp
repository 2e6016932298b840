// The DDE library against a private session bus: a test server and a test client
// in this process (two instances, two connections), and a peer in a child process.

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "dde/core/dde_instance.h"
#include "dde/ddeml.h"
#include "dde_test_parties.h"
#include "private_session.h"
#include "process_lines.h"

namespace {

// Plays DDE conversations over a private bus and checks what both sides return, report as last
// error and see in their callbacks. The test server and client share one thread, so their messages
// move when the Qt loop turns or a synchronous call waits, and most tests wait on counts in the
// static callback logs. A child process stands in where a party must be killed, exit or answer
// independently of this thread. To show that nothing more arrives, a test sends a later message on
// the same path and counts again once it is answered.
constexpr int kWaitMs = 10000;

// A raw bus connection that knows the protocol and tries to use a conversation
// that another client opened, at the path its server named it.
class ForeignPeer {
public:
    // A failed open leaves m_bus null, so isConnected() has to be asked before the other methods
    // are used.
    explicit ForeignPeer(std::string path) : m_path(std::move(path)) { sd_bus_open_user(&m_bus); }
    ~ForeignPeer() { sd_bus_flush_close_unref(m_bus); }
    ForeignPeer(const ForeignPeer&) = delete;
    ForeignPeer& operator=(const ForeignPeer&) = delete;

    bool isConnected() const { return m_bus != nullptr; }

    // The error name of the answer, empty for a method return. The parties in this process
    // answer from the Qt loop, so the call must not block it.
    QByteArray call(const char* member, const QByteArray& command)
    {
        sd_bus_message* call = nullptr;
        // Addressed to the service's bus name with the path of someone else's conversation. The
        // bus itself stamps the sender, which is how the server can tell this connection from the
        // client.
        sd_bus_message_new_method_call(m_bus, &call, kBusName, m_path.c_str(),
                                       "org.velmo.Dde.Conversation", member);
        // An execute carries a byte array and a format, signature "ayu". Other members, such as
        // Disconnect, go out with an empty body.
        if (QByteArray(member) == "Execute") {
            sd_bus_message_append_array(call, 'y', command.constData(),
                                        std::size_t(command.size()));
            sd_bus_message_append(call, "u", CF_TEXT);
        }
        return await(call);
    }

    // Addressed to the client, as its server would.
    bool emitDisconnected(const std::string& client)
    {
        sd_bus_message* signal = nullptr;
        sd_bus_message_new_signal(m_bus, &signal, m_path.c_str(), "org.velmo.Dde.Conversation",
                                  "Disconnected");
        // With a destination the signal goes straight to that connection, whether or not it has
        // subscribed to it.
        sd_bus_message_set_destination(signal, client.c_str());
        const int sent = sd_bus_send(m_bus, signal, nullptr);
        sd_bus_message_unref(signal);
        // Sending may only queue the signal, so it is flushed here; a ping sent after it then
        // stays behind it.
        return sent >= 0 && sd_bus_flush(m_bus) >= 0;
    }

    // Answered by sd-bus inside the peer's dispatch: once answered, the peer has handled every
    // message this connection sent it before.
    bool ping(const std::string& peer)
    {
        sd_bus_message* call = nullptr;
        sd_bus_message_new_method_call(m_bus, &call, peer.c_str(), "/", "org.freedesktop.DBus.Peer",
                                       "Ping");
        // An empty error name means a method return. A ping that is not answered in time yields
        // "no answer", which counts as a failure here.
        return await(call).isEmpty();
    }

private:
    // The service that the tests write as "Velmo" stands in the bus name in lower case.
    static constexpr char kBusName[] = "org.velmo.Dde.Service.velmo";

    // Sends the call and waits for its reply, taking over the caller's reference to it. The reply
    // state is reset first because one ForeignPeer makes several calls in a row.
    QByteArray await(sd_bus_message* call)
    {
        m_answer.clear();
        m_answered = false;
        // No slot is kept, so the callback stays tied to the bus connection. That is closed in the
        // destructor, which keeps the pointer to this object valid for as long as a reply can
        // come. The 0 selects the default timeout.
        sd_bus_call_async(m_bus, nullptr, call, &ForeignPeer::onReply, this, 0);
        sd_bus_message_unref(call);
        const bool answered = QTest::qWaitFor(
            [this] {
                // Handles whatever has arrived and returns at once. Between two tries qWaitFor
                // runs the Qt loop, in which the server of this process gets to answer.
                while (sd_bus_process(m_bus, nullptr) > 0) { }
                return m_answered;
            },
            kWaitMs);
        // Keeps silence apart from success, which is the empty string.
        return answered ? m_answer : QByteArray("no answer");
    }

    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        auto* self = static_cast<ForeignPeer*>(userdata);
        // Null for an ordinary method return. For an error reply the name is copied into a
        // QByteArray, as the message does not outlive the callback.
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        self->m_answer = error != nullptr ? QByteArray(error->name) : QByteArray();
        self->m_answered = true;
        return 1;
    }

    std::string m_path;
    sd_bus* m_bus = nullptr;
    QByteArray m_answer;
    bool m_answered = false;
};

// Once the bus has seen a connection go, everything that connection sent is on its way to
// its partners, ahead of anything the bus answers them later.
bool BusHasForgotten(const std::string& uniqueName)
{
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return false;
    // Owns the connection from here on, so that it is closed on each way out. The open above
    // failed without giving anything to close.
    const std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)> bus(
        raw, &sd_bus_flush_close_unref);
    return QTest::qWaitFor(
        [&] {
            sd_bus_message* reply = nullptr;
            // Starts as owned and is set back to owned when the reply cannot be read, so just a
            // clear "no" from the bus ends the wait.
            int owned = 1;
            if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                   uniqueName.c_str())
                    >= 0
                && sd_bus_message_read(reply, "b", &owned) < 0)
                owned = 1;
            // The reply is still null when the call failed, which sd-bus accepts here.
            sd_bus_message_unref(reply);
            return owned == 0;
        },
        kWaitMs);
}

// A connect to a service nobody offers ends with the bus's answer, which the instance handles
// after every message the bus passed it before.
bool RoundTripWithBus(DWORD instance)
{
    HSZ service = DdeCreateStringHandleA(instance, "Nobody", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, "Anything", CP_WINANSI);
    // Both halves are needed: with the bus gone the connect fails too, but with DMLERR_SYS_ERROR,
    // and that is no round trip.
    const bool refused = DdeConnect(instance, service, topic, nullptr) == nullptr
                         && DdeGetLastError(instance) == DMLERR_NO_CONV_ESTABLISHED;
    // The instance belongs to a running test, so the two names made for the probe are given back.
    DdeFreeStringHandle(instance, service);
    DdeFreeStringHandle(instance, topic);
    return refused;
}

// The event loop has nothing left to do: nothing it watches is ready.
bool EventLoopRunsDry()
{
    // processEvents() returns true as long as it handled something. A descriptor that stays
    // readable keeps it true on every try, and the wait then ends in false.
    return QTest::qWaitFor(
        [] { return !QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); },
        kWaitMs);
}

// Sends exactly the bytes of command and adds no NUL; callers that want one use WithNul. What
// result receives depends on timeout: the status of a synchronous execute, or the transaction id
// with TIMEOUT_ASYNC.
HDDEDATA ExecuteText(HCONV conversation, const QByteArray& command, DWORD timeout, DWORD* result)
{
    return DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command.constData())),
                                DWORD(command.size()), conversation, nullptr, CF_TEXT, XTYP_EXECUTE,
                                timeout, result);
}

// The partner of the side that ended gets XTYP_DISCONNECT once per conversation, that side never;
// counted again once the barrier shows that any second notice would have been handled.
// The child peer serving "PeerService" and a conversation of a test client with it.
struct PeerConversation {
    // Declared first and so destroyed last: when a test returns early, the client closes before
    // QProcess ends the child.
    QProcess peer;
    TestClient client;
    HCONV conversation = nullptr;

    bool start()
    {
        peer.start(DDE_TEST_PEER, {"server"});
        // The child has to have registered its service first; a connect made earlier would be
        // refused as for an unknown service.
        if (!WaitForLine(peer, "ready", kWaitMs))
            return false;
        conversation = client.connect("PeerService", "Anything");
        return conversation != nullptr;
    }
};

// Waits until the partner's count reaches the expected number, runs the barrier, then counts
// again: a second notice would raise the count in between. The logs are static, so the log of a
// side that has already been destroyed can still be read.
bool OnlyPartnerIsTold(bool clientEnded, int conversations, const std::function<bool()>& barrier)
{
    const CallbackLog& partner = clientEnded ? TestServer::m_log : TestClient::m_log;
    const CallbackLog& self = clientEnded ? TestClient::m_log : TestServer::m_log;
    if (!QTest::qWaitFor([&] { return partner.count(XTYP_DISCONNECT) == conversations; }, kWaitMs)
        || !barrier())
        return false;
    return partner.count(XTYP_DISCONNECT) == conversations && self.count(XTYP_DISCONNECT) == 0;
}

}  // namespace

// Each test makes parties of its own on the bus that initTestCase() started. Qt Test runs the
// slots in the order of their declaration, so busDaemonKilled(), which kills a bus of its own,
// comes last.
class TestDdeLibrary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connect_data();
    void connect();
    void connectPassesItsContext();
    void conversationInfo();
    void secondServerOfAServiceTakesOver();
    void serviceTooLongForBusNameIsNotRegistered();
    void syncExecute_data();
    void syncExecute();
    void asyncExecute_data();
    void asyncExecute();
    void executeFormat_data();
    void executeFormat();
    void dataHandleCopiesFromOffset_data();
    void dataHandleCopiesFromOffset();
    void dataHandleNotOwnedIsFreedByLibrary();
    void dataHandleOfFailedTransactionIsFreed_data();
    void dataHandleOfFailedTransactionIsFreed();
    void asyncExecuteOutlastsMethodTimeout();
    void completionCallbackMaySendAgain();
    void completionCallbackMayWaitForAnother();
    void serverEndsInsideExecute();
    void callbackMayUninitialiseItsInstance();
    void conversationEnds_data();
    void conversationEnds();
    void foreignPeerIsRefused();
    void forgedEndFromForeignPeerIsIgnored();
    void serverKilled_data();
    void serverKilled();
    void clientKilled();
    void serverExitsDuringSyncExecute();
    void serverBoundsConversationsPerClient();
    void serverBoundsCommandSize();
    void reinitialisingChangesTheFilters();
    void staleHandlesAreRefused();
    void busDaemonKilled();

private:
    std::unique_ptr<PrivateBus> m_bus;
};

void TestDdeLibrary::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->isRunning());
}

void TestDdeLibrary::connect_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<UINT>("error");

    QTest::newRow("the server's names")
        << QByteArray("Velmo") << QByteArray("DDEServer_VELMO") << true << DMLERR_NO_ERROR;
    QTest::newRow("names in another case")
        << QByteArray("VELMO") << QByteArray("ddeserver_velmo") << true << DMLERR_NO_ERROR;
    QTest::newRow("refused topic")
        << QByteArray("Velmo") << QByteArray("Other") << false << DMLERR_NO_CONV_ESTABLISHED;
    QTest::newRow("unknown service") << QByteArray("Nobody") << QByteArray("DDEServer_VELMO")
                                     << false << DMLERR_NO_CONV_ESTABLISHED;
    // 200 characters are within the 255 that a string handle takes, so what is refused is the bus
    // name made from them. It shows as a wrong parameter and not as a missing server.
    QTest::newRow("service too long for a bus name")
        << QByteArray(200, '.') << QByteArray("DDEServer_VELMO") << false
        << DMLERR_INVALIDPARAMETER;
}

void TestDdeLibrary::connect()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, topic);
    QFETCH(bool, accepted);
    QFETCH(UINT, error);
    TestServer server;
    QVERIFY(server.isUp());
    TestClient client;

    HCONV conversation = client.connect(service.constData(), topic.constData());
    QCOMPARE(conversation != nullptr, accepted);
    // The first read returns the error and clears it, so the second finds none, whatever the row.
    QCOMPARE(DdeGetLastError(client.instance()), error);
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_NO_ERROR);
    if (!accepted)
        return;
    // The server's confirmation is a callback of its own that may come after the client's connect
    // has returned, hence the wait before its conversation is looked at.
    QVERIFY(QTest::qWaitFor([] { return TestServer::m_log.count(XTYP_CONNECT_CONFIRM) == 1; },
                            kWaitMs));
    QVERIFY(TestServer::lastConversation() != nullptr);

    CONVINFO info{};
    info.cb = sizeof info;
    QVERIFY(DdeQueryConvInfo(conversation, 0, &info));
    // No transaction is in progress, so there is no format to report.
    QCOMPARE(info.wFmt, 0u);
    QCOMPARE(info.ConvCtxt.iCodePage, CP_WINANSI);
    char name[64] = {};
    QVERIFY(DdeQueryStringA(client.instance(), info.hszTopic, name, sizeof name, CP_WINANSI) > 0);
    // Compared in lower case, since the name may come back in the case in which it was first
    // entered and the rows ask in two different ones.
    QCOMPARE(QByteArray(name).toLower(), QByteArray("ddeserver_velmo"));
}

void TestDdeLibrary::connectPassesItsContext()
{
    TestServer server;
    TestClient client;
    HSZ service = DdeCreateStringHandleA(client.instance(), "Velmo", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(client.instance(), "DDEServer_VELMO", CP_WINANSI);
    CONVCONTEXT context{};
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    // The context starts out zeroed, so 49 at the server shows that this field was carried across.
    context.wCountryID = 49;
    QVERIFY(DdeConnect(client.instance(), service, topic, &context) != nullptr);
    QCOMPARE(TestServer::m_lastContext.iCodePage, CP_WINANSI);
    QCOMPARE(TestServer::m_lastContext.wCountryID, 49u);

    CONVCONTEXT wrongSize = context;
    // A size that does not fit the structure is refused as a wrong parameter, although service and
    // topic are the same as in the connect that has just succeeded.
    wrongSize.cb = 3;
    QVERIFY(DdeConnect(client.instance(), service, topic, &wrongSize) == nullptr);
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_INVALIDPARAMETER);

    QVERIFY(DdeConnect(client.instance(), service, topic, nullptr) != nullptr);
    QCOMPARE(TestServer::m_lastContext.iCodePage, CP_WINANSI);
}

namespace {

// Asks with a fresh, zeroed structure each time, with cb set as the call requires. The number of
// bytes copied goes to copied; 0 means the query failed and the returned structure is not to be
// used.
CONVINFO QueryConvInfo(HCONV conversation, DWORD transaction, UINT* copied)
{
    CONVINFO info{};
    info.cb = sizeof info;
    *copied = DdeQueryConvInfo(conversation, transaction, &info);
    return info;
}

}  // namespace

// Each side's view of the conversation, and of an execute while it is outstanding.
void TestDdeLibrary::conversationInfo()
{
    OpenConversation open;
    QVERIFY(open.conversation != nullptr);
    QVERIFY(QTest::qWaitFor([] { return TestServer::lastConversation() != nullptr; }, kWaitMs));
    // Bits that must be clear. They are part of the mask in the comparisons below, so one of them
    // being set fails the test, while status bits outside the mask are ignored.
    const UINT other = ST_BLOCKED | ST_TERMINATED | ST_ADVISE;
    UINT copied = 0;

    CONVINFO client = QueryConvInfo(open.conversation, QID_SYNC, &copied);
    QCOMPARE(copied, UINT(sizeof(CONVINFO)));
    QCOMPARE(client.wStatus & (ST_CONNECTED | ST_CLIENT | other), ST_CONNECTED | ST_CLIENT);
    QCOMPARE(client.wConvst, XST_CONNECTED);
    CONVINFO server = QueryConvInfo(TestServer::lastConversation(), QID_SYNC, &copied);
    QCOMPARE(copied, UINT(sizeof(CONVINFO)));
    // The server's side is connected but lacks ST_CLIENT, which is what tells the two views apart.
    QCOMPARE(server.wStatus & (ST_CONNECTED | ST_CLIENT | other), ST_CONNECTED);
    QCOMPARE(server.wConvst, XST_CONNECTED);

    DWORD id = 0;
    // An execute without data is allowed, and its format 0 is reported as CF_TEXT below.
    QVERIFY(DdeClientTransaction(nullptr, 0, open.conversation, nullptr, 0, XTYP_EXECUTE,
                                 TIMEOUT_ASYNC, &id)
            != nullptr);
    // The server in this thread answers from the event loop, which has not run yet.
    CONVINFO execute = QueryConvInfo(open.conversation, id, &copied);
    QCOMPARE(copied, UINT(sizeof(CONVINFO)));
    QCOMPARE(execute.wType, XTYP_EXECUTE);
    QCOMPARE(execute.wFmt, CF_TEXT);
    QCOMPARE(execute.wConvst, XST_EXECSENT);
    QCOMPARE(execute.wStatus & (ST_CONNECTED | ST_CLIENT), ST_CONNECTED | ST_CLIENT);

    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
    // Once the completion has been delivered the id is forgotten: nothing is copied, and the error
    // names the unknown id rather than a bad conversation.
    QueryConvInfo(open.conversation, id, &copied);
    QCOMPARE(copied, 0u);
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_UNFOUND_QUEUE_ID);
}

// The server registered next takes over the service when the first leaves it; with none left
// nobody answers.
void TestDdeLibrary::secondServerOfAServiceTakesOver()
{
    TestServer first;
    QVERIFY(first.isUp());
    TestServer second;
    QVERIFY(second.isUp());

    HSZ name = DdeCreateStringHandleA(first.instance(), "Velmo", CP_WINANSI);
    // Gives up the one named service. The first server's instance stays alive, so the connect
    // below succeeds because the second has taken over, not because the first has died.
    QVERIFY(DdeNameService(first.instance(), name, nullptr, DNS_UNREGISTER) != nullptr);
    TestClient client;
    QVERIFY(client.connect("Velmo", "DDEServer_VELMO") != nullptr);
    // A null name gives up every service of the instance.
    QVERIFY(DdeNameService(second.instance(), nullptr, nullptr, DNS_UNREGISTER) != nullptr);
    QVERIFY(client.connect("Velmo", "DDEServer_VELMO") == nullptr);
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_NO_CONV_ESTABLISHED);
}

void TestDdeLibrary::serviceTooLongForBusNameIsNotRegistered()
{
    // The instance itself comes up and only the registration fails, which is why its last error
    // can still be read.
    TestServer server(QByteArray(200, '.').constData());
    QVERIFY(!server.isUp());
    QCOMPARE(DdeGetLastError(server.instance()), DMLERR_INVALIDPARAMETER);
}

void TestDdeLibrary::syncExecute_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<UINT>("status");
    QTest::addColumn<UINT>("error");

    QTest::newRow("acknowledged") << WithNul("ok") << true << DDE_FACK << DMLERR_NO_ERROR;
    QTest::newRow("not processed") << WithNul("0 -34.25000 123.45678 AB_CD A ACARS 5D") << false
                                   << DDE_FNOTPROCESSED << DMLERR_NOTPROCESSED;
    QTest::newRow("busy") << WithNul("busy") << false << DDE_FBUSY << DMLERR_BUSY;
    QTest::newRow("no NUL at the end") << QByteArray("ok") << true << DDE_FACK << DMLERR_NO_ERROR;
    // The low bits are the application's own: DDE_FACK is 0x8000, and with 42 the status becomes
    // 0x802A.
    QTest::newRow("acknowledged with application status")
        << WithNul("ok 42") << true << (DDE_FACK | 42) << DMLERR_NO_ERROR;
    // A status without DDE_FACK is a refusal even when it is not 0, and its 3 still reaches the
    // client.
    QTest::newRow("not processed with application status")
        << WithNul("3 refused") << false << 3u << DMLERR_NOTPROCESSED;
}

void TestDdeLibrary::syncExecute()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, acknowledged);
    QFETCH(UINT, status);
    QFETCH(UINT, error);
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);

    // Differs from the status of every row. DDE_FNOTPROCESSED is 0, so a result that started at 0
    // would hide a status that was not written.
    DWORD result = 0xDEAD;
    HDDEDATA answer = ExecuteText(conversation, command, 5000, &result);
    QCOMPARE(answer != nullptr, acknowledged);
    QCOMPARE(result, status);
    QCOMPARE(DdeGetLastError(open.client.instance()), error);
    // Compared byte for byte, so the row without a NUL also shows that none is added on the way.
    QCOMPARE(TestServer::m_lastCommand, command);
}

void TestDdeLibrary::asyncExecute_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<UINT>("status");

    QTest::newRow("acknowledged") << WithNul("ok") << DDE_FACK;
    QTest::newRow("not processed") << WithNul("nonsense") << DDE_FNOTPROCESSED;
    QTest::newRow("busy") << WithNul("busy") << DDE_FBUSY;
    QTest::newRow("acknowledged with application status") << WithNul("ok 42") << (DDE_FACK | 42);
    QTest::newRow("not processed with application status") << WithNul("3 refused") << 3u;
}

void TestDdeLibrary::asyncExecute()
{
    QFETCH(QByteArray, command);
    QFETCH(UINT, status);
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);

    DWORD id = 0;
    QVERIFY(ExecuteText(conversation, command, TIMEOUT_ASYNC, &id) != nullptr);
    QVERIFY(id != 0);
    // The completion may not come from inside the call. The client learns the id first, and the
    // callback follows when the event loop runs.
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 0);
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
    const CallbackEvent* completion = TestClient::m_log.last(XTYP_XACT_COMPLETE);
    QCOMPARE(completion->conversation, conversation);
    QCOMPARE(completion->data1, ULONG_PTR(id));
    QCOMPARE(completion->data2, ULONG_PTR(status));
    // The completion carries data just when the server acknowledged: for 0x802A it does, for a
    // plain 3 it does not.
    QCOMPARE(completion->withData, (status & DDE_FACK) != 0);
    QCOMPARE(TestServer::m_lastCommand, command);
}

void TestDdeLibrary::executeFormat_data()
{
    QTest::addColumn<bool>("asHandle");
    QTest::addColumn<UINT>("handleFormat");
    QTest::addColumn<UINT>("transactionFormat");
    QTest::addColumn<UINT>("received");

    // From the range 0xC000 to 0xFFFF of registered formats, so it cannot be mistaken for a
    // predefined one such as CF_TEXT.
    constexpr UINT kRegistered = 0xC123;
    QTest::newRow("bytes, CF_TEXT") << false << 0u << CF_TEXT << CF_TEXT;
    QTest::newRow("bytes, format 0") << false << 0u << 0u << CF_TEXT;
    QTest::newRow("handle, format 0") << true << CF_TEXT << 0u << CF_TEXT;
    QTest::newRow("handle's format wins") << true << kRegistered << CF_TEXT << kRegistered;
}

// An execute's format is its data handle's; a command without one is text.
void TestDdeLibrary::executeFormat()
{
    QFETCH(bool, asHandle);
    QFETCH(UINT, handleFormat);
    QFETCH(UINT, transactionFormat);
    QFETCH(UINT, received);
    OpenConversation open;
    QVERIFY(open.conversation != nullptr);
    const QByteArray command = WithNul("ok");
    auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(command.constData()));
    DWORD size = DWORD(command.size());
    if (asHandle) {
        bytes = reinterpret_cast<BYTE*>(
            DdeCreateDataHandle(open.client.instance(), bytes, size, 0, nullptr, handleFormat, 0));
        size = 0xFFFFFFFF;
    }
    DWORD result = 0;
    QVERIFY(DdeClientTransaction(bytes, size, open.conversation, nullptr, transactionFormat,
                                 XTYP_EXECUTE, 5000, &result)
            != nullptr);
    QCOMPARE(result, DDE_FACK);
    QCOMPARE(TestServer::m_lastCommand, command);
    QCOMPARE(TestServer::m_lastFormat, received);
}

void TestDdeLibrary::dataHandleCopiesFromOffset_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<DWORD>("size");
    QTest::addColumn<DWORD>("offset");
    QTest::addColumn<QByteArray>("held");

    QTest::newRow("from the start")
        << QByteArray("ok!") << DWORD(3) << DWORD(0) << QByteArray("ok!");
    QTest::newRow("from an offset")
        << QByteArray("--ok!") << DWORD(3) << DWORD(2) << QByteArray("ok!");
    // Size 0 makes a valid, empty handle even though a source and an offset are given.
    QTest::newRow("nothing") << QByteArray("--ok!") << DWORD(0) << DWORD(2) << QByteArray();
}

void TestDdeLibrary::dataHandleCopiesFromOffset()
{
    QFETCH(QByteArray, source);
    QFETCH(DWORD, size);
    QFETCH(DWORD, offset);
    QFETCH(QByteArray, held);
    TestClient client;
    HDDEDATA data =
        DdeCreateDataHandle(client.instance(), reinterpret_cast<const BYTE*>(source.constData()),
                            size, offset, nullptr, CF_TEXT, 0);
    QVERIFY(data != nullptr);
    // The first call, without a buffer, returns the length that sizes the array. The filler makes
    // a byte that the second call left alone show up in the comparison.
    QByteArray bytes(qsizetype(DdeGetData(data, nullptr, 0, 0)), '?');
    QCOMPARE(DdeGetData(data, reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), 0),
             DWORD(held.size()));
    QCOMPARE(bytes, held);
    QVERIFY(DdeFreeDataHandle(data));
}

void TestDdeLibrary::dataHandleNotOwnedIsFreedByLibrary()
{
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);
    const QByteArray command = WithNul("ok");
    const auto* bytes = reinterpret_cast<const BYTE*>(command.constData());

    HDDEDATA given = DdeCreateDataHandle(open.client.instance(), bytes, DWORD(command.size()), 0,
                                         nullptr, CF_TEXT, 0);
    DWORD id = 0;
    QVERIFY(DdeClientTransaction(reinterpret_cast<BYTE*>(given), 0xFFFFFFFF, conversation, nullptr,
                                 CF_TEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, &id)
            != nullptr);
    // The handle belonged to the library from the moment it was sent, so freeing it is refused
    // already now, before the execute has completed.
    QVERIFY(!DdeFreeDataHandle(given));

    HDDEDATA kept = DdeCreateDataHandle(open.client.instance(), bytes, DWORD(command.size()), 0,
                                        nullptr, CF_TEXT, HDATA_APPOWNED);
    // Runs while the asynchronous execute above is still outstanding on the same conversation; the
    // two must not disturb each other.
    QVERIFY(DdeClientTransaction(reinterpret_cast<BYTE*>(kept), 0xFFFFFFFF, conversation, nullptr,
                                 CF_TEXT, XTYP_EXECUTE, 5000, nullptr)
            != nullptr);
    QCOMPARE(TestServer::m_lastCommand, command);
    QVERIFY(DdeFreeDataHandle(kept));
    // One completion, for the first execute. The synchronous one reported through its return
    // value.
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
}

void TestDdeLibrary::dataHandleOfFailedTransactionIsFreed_data()
{
    QTest::addColumn<QByteArray>("conversationKind");
    QTest::newRow("no conversation") << QByteArray("null");
    QTest::newRow("not a conversation") << QByteArray("bogus");
    QTest::newRow("an ended conversation") << QByteArray("ended");
}

// The transaction fails before anything is sent: a handle made with command 0 is freed all the
// same, one made with HDATA_APPOWNED stays the caller's.
void TestDdeLibrary::dataHandleOfFailedTransactionIsFreed()
{
    QFETCH(QByteArray, conversationKind);
    OpenConversation open;
    QVERIFY(open.conversation != nullptr);
    // Its address serves as a handle value that the library did not hand out.
    int notAHandle = 0;
    HCONV conversation = nullptr;
    if (conversationKind == "bogus")
        conversation = reinterpret_cast<HCONV>(&notAHandle);
    if (conversationKind == "ended") {
        conversation = open.conversation;
        QVERIFY(DdeDisconnect(conversation));
    }
    const QByteArray command = WithNul("ok");
    const auto* bytes = reinterpret_cast<const BYTE*>(command.constData());
    for (const UINT ownership : {0u, HDATA_APPOWNED}) {
        HDDEDATA data = DdeCreateDataHandle(open.client.instance(), bytes, DWORD(command.size()), 0,
                                            nullptr, CF_TEXT, ownership);
        QVERIFY(data != nullptr);
        QVERIFY(DdeClientTransaction(reinterpret_cast<BYTE*>(data), 0xFFFFFFFF, conversation,
                                     nullptr, CF_TEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, nullptr)
                == nullptr);
        // Freeing succeeds just while the handle still exists, so the result tells who owned it
        // after the failure: with command 0 it is already gone, with HDATA_APPOWNED it is left to
        // the caller.
        QCOMPARE(DdeFreeDataHandle(data) != 0, ownership == HDATA_APPOWNED);
    }
    QCOMPARE(TestServer::m_log.count(XTYP_EXECUTE), 0);
}

// An asynchronous execute waits for its answer however long the server takes: a client whose
// default method call timeout is shorter than the server's delay still gets the acknowledgement.
void TestDdeLibrary::asyncExecuteOutlastsMethodTimeout()
{
    QProcess server;
    server.start(DDE_TEST_PEER, {"server"});
    QVERIFY(WaitForLine(server, "ready", kWaitMs));
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // sd-bus reads its default method timeout from this variable. It is set for the client's
    // process alone, so the server is unaffected.
    environment.insert("SYSTEMD_BUS_TIMEOUT", "300ms");
    client.setProcessEnvironment(environment);
    client.start(DDE_TEST_PEER, {"hold"});

    QByteArray line;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (client.canReadLine())
                line = client.readLine().trimmed();
            return !line.isEmpty();
        },
        kWaitMs));
    // 32768 is 0x8000, DDE_FACK: the execute was acknowledged and did not end in a timeout.
    QCOMPARE(line, QByteArray("completed 32768 data"));
    client.kill();
    server.kill();
    client.waitForFinished(kWaitMs);
    server.waitForFinished(kWaitMs);
}

void TestDdeLibrary::completionCallbackMaySendAgain()
{
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);
    // Has to be set before the execute. The second command then goes out from within the first
    // one's completion callback and gets a completion of its own, so two are awaited.
    TestClient::m_sendOnCompletion = "second";
    DWORD id = 0;
    QVERIFY(ExecuteText(conversation, WithNul("ok"), TIMEOUT_ASYNC, &id) != nullptr);
    QVERIFY(
        QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_XACT_COMPLETE) == 2; }, kWaitMs));
    QVERIFY(TestClient::m_sentOnCompletion);
    QCOMPARE(TestServer::m_lastCommand, WithNul("second"));
}

void TestDdeLibrary::completionCallbackMayWaitForAnother()
{
    // The server lives in a child process because this thread is held inside the completion
    // callback while it waits for the second answer.
    PeerConversation open;
    QVERIFY(open.start());
    TestClient::m_sendOnCompletion = "second";
    TestClient::m_sendOnCompletionTimeout = 5000;

    DWORD id = 0;
    QVERIFY(ExecuteText(open.conversation, WithNul("ok"), TIMEOUT_ASYNC, &id) != nullptr);
    // The client's command text is emptied once it has been used, so this is the sign that the
    // nested execute was made.
    QVERIFY(QTest::qWaitFor([] { return TestClient::m_sendOnCompletion.isEmpty(); }, kWaitMs));
    QVERIFY(TestClient::m_sentOnCompletion);
    // Still one: the nested execute is synchronous and reports by its return value, not by a
    // second completion.
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 1);
    open.peer.kill();
    open.peer.waitForFinished(kWaitMs);
}

void TestDdeLibrary::serverEndsInsideExecute()
{
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);
    DWORD id = 0;
    // This command makes the server end the conversation from within its execute callback, with
    // the client's transaction still open.
    QVERIFY(ExecuteText(conversation, WithNul("bye"), TIMEOUT_ASYNC, &id) != nullptr);
    QVERIFY(QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    // The server answers a new connect after anything it sent before, and has handled all the
    // client sent it before.
    QVERIFY(open.client.connect("Velmo", "DDEServer_VELMO") != nullptr);
    QCOMPARE(TestClient::m_log.count(XTYP_DISCONNECT), 1);
    // The end of the conversation must not swallow the open execute: it completes once, beside the
    // one disconnect notice.
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), 1);
    QCOMPARE(TestServer::m_log.count(XTYP_DISCONNECT), 0);
}

void TestDdeLibrary::callbackMayUninitialiseItsInstance()
{
    OpenConversation open;
    QVERIFY(open.conversation != nullptr);
    // A second conversation of the same client, so that there is something left to clean up when
    // the instance goes during the first notice.
    QVERIFY(open.client.connect("Velmo", "DDEServer_VELMO") != nullptr);
    QVERIFY(QTest::qWaitFor([] { return TestServer::m_log.count(XTYP_CONNECT_CONFIRM) == 2; },
                            kWaitMs));
    TestClient::m_uninitialiseOnDisconnect = true;

    // The handle comes from the server's first confirmation, so it is the server's side that ends
    // the first conversation and the client that is told.
    QVERIFY(DdeDisconnect(TestServer::m_log.first(XTYP_CONNECT_CONFIRM)->conversation));
    // The instance is gone from inside its first notice: the second conversation ends
    // with it, its server is told, and no second notice reaches the client.
    QVERIFY(QTest::qWaitFor([] { return TestServer::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    QCOMPARE(TestClient::m_log.count(XTYP_DISCONNECT), 1);
    // The id no longer names an instance. This also shows that the uninitialising took place
    // inside the callback.
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_DLL_NOT_INITIALIZED);
}

void TestDdeLibrary::conversationEnds_data()
{
    QTest::addColumn<bool>("clientEnds");
    QTest::addColumn<bool>("uninitialise");
    QTest::newRow("the client disconnects") << true << false;
    QTest::newRow("the server disconnects") << false << false;
    QTest::newRow("the client uninitialises") << true << true;
    QTest::newRow("the server uninitialises") << false << true;
}

void TestDdeLibrary::conversationEnds()
{
    QFETCH(bool, clientEnds);
    QFETCH(bool, uninitialise);
    // Held by pointer so that one side can be destroyed in the middle of the test while the other
    // goes on.
    auto server = std::make_unique<TestServer>();
    auto client = std::make_unique<TestClient>();
    HCONV conversation = client->connect("Velmo", "DDEServer_VELMO");
    QVERIFY(conversation != nullptr);
    // Needed in both ways of ending: uninitialising must end the two conversations with two
    // notices, and after a single disconnect this one has to survive and carries the barrier.
    HCONV other = client->connect("Velmo", "DDEServer_VELMO");
    QVERIFY(other != nullptr);
    QVERIFY(QTest::qWaitFor([] { return TestServer::m_log.count(XTYP_CONNECT_CONFIRM) == 2; },
                            kWaitMs));

    // The bus name of the leaving side is read from its partner's conversation before the reset,
    // because the conversation may be gone afterwards.
    if (uninitialise) {
        // The side that leaves, by the name its partner knows it by.
        const std::string leaving =
            clientEnds ? dde::LiveConversation(TestServer::lastConversation())->peer
                       : dde::LiveConversation(conversation)->peer;
        const DWORD partner = clientEnds ? server->instance() : client->instance();
        if (clientEnds)
            client.reset();
        else
            server.reset();
        // The order of the barrier matters: the bus must first have dropped the leaving
        // connection, and only then does a round trip by the partner come after everything that
        // connection sent.
        QVERIFY(OnlyPartnerIsTold(
            clientEnds, 2, [&] { return BusHasForgotten(leaving) && RoundTripWithBus(partner); }));
        return;
    }
    QVERIFY(DdeDisconnect(
        clientEnds ? conversation : TestServer::m_log.first(XTYP_CONNECT_CONFIRM)->conversation));
    // An execute on the other conversation follows the end on the same path, and its answer
    // follows anything the server sent before.
    QVERIFY(OnlyPartnerIsTold(clientEnds, 1, [&] {
        return ExecuteText(other, WithNul("ok"), 5000, nullptr) != nullptr;
    }));
    // The ended conversation's handle is stale now.
    QVERIFY(ExecuteText(conversation, WithNul("ok"), 5000, nullptr) == nullptr);
    // Ending it twice is refused for the side that ended it as well as for the side that was told.
    QVERIFY(!DdeDisconnect(conversation));
}

void TestDdeLibrary::foreignPeerIsRefused()
{
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);
    // Takes the real path of the open conversation, so that the refusal is about who calls and not
    // about an object that does not exist.
    ForeignPeer foreign(dde::LiveConversation(conversation)->path);
    QVERIFY(foreign.isConnected());

    const QByteArray executeError = foreign.call("Execute", WithNul("ok"));
    QCOMPARE(executeError, QByteArray(SD_BUS_ERROR_ACCESS_DENIED));
    const QByteArray disconnectError = foreign.call("Disconnect", {});
    QCOMPARE(disconnectError, QByteArray(SD_BUS_ERROR_ACCESS_DENIED));
    // Neither call got as far as the server's callback, and the conversation still works for its
    // own client below.
    QCOMPARE(TestServer::m_log.count(XTYP_EXECUTE), 0);
    QCOMPARE(TestServer::m_log.count(XTYP_DISCONNECT), 0);
    QVERIFY(ExecuteText(conversation, WithNul("ok"), 5000, nullptr) != nullptr);
}

void TestDdeLibrary::forgedEndFromForeignPeerIsIgnored()
{
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);
    // The server's side of the conversation is looked up below for the client's name, so it has to
    // exist first.
    QVERIFY(QTest::qWaitFor([] { return TestServer::lastConversation() != nullptr; }, kWaitMs));
    ForeignPeer foreign(dde::LiveConversation(conversation)->path);
    QVERIFY(foreign.isConnected());

    // The client's name as its server saw it. The ping follows the forged end on one path.
    const std::string client = dde::LiveConversation(TestServer::lastConversation())->peer;
    QVERIFY(foreign.emitDisconnected(client));
    QVERIFY(foreign.ping(client));
    // The answered ping shows that the client has already handled the forged signal, so a count of
    // 0 means ignored and not merely late.
    QCOMPARE(TestClient::m_log.count(XTYP_DISCONNECT), 0);
    QVERIFY(ExecuteText(conversation, WithNul("ok"), 5000, nullptr) != nullptr);
}

void TestDdeLibrary::serverKilled_data()
{
    QTest::addColumn<bool>("duringExecute");
    QTest::newRow("while idle") << false;
    QTest::newRow("during an execute") << true;
}

void TestDdeLibrary::serverKilled()
{
    QFETCH(bool, duringExecute);
    PeerConversation open;
    QVERIFY(open.start());
    DWORD id = 0;
    if (duringExecute) {
        QVERIFY(ExecuteText(open.conversation, WithNul("hang"), TIMEOUT_ASYNC, &id) != nullptr);
        // The child reports that its callback has begun. Without this wait the kill could come
        // before the execute had reached it.
        QVERIFY(WaitForLine(open.peer, "executing", kWaitMs));
    }

    open.peer.kill();
    QVERIFY(QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    QCOMPARE(TestClient::m_log.last(XTYP_DISCONNECT)->conversation, open.conversation);
    // Read before the connect below, which sets an error of its own. An idle conversation that
    // ends is no error, while an execute cut off by the end is one.
    QCOMPARE(DdeGetLastError(open.client.instance()),
             duringExecute ? DMLERR_SERVER_DIED : DMLERR_NO_ERROR);
    // The bus has seen the server go: its refusal of the service comes after all it passed on
    // about that server.
    QVERIFY(open.client.connect("PeerService", "Anything") == nullptr);
    QCOMPARE(TestClient::m_log.count(XTYP_DISCONNECT), 1);
    // The cut-off execute still completes, once and without data, so a program waiting for its id
    // is not left hanging.
    QCOMPARE(TestClient::m_log.count(XTYP_XACT_COMPLETE), duringExecute ? 1 : 0);
    if (duringExecute) {
        const CallbackEvent* completion = TestClient::m_log.last(XTYP_XACT_COMPLETE);
        QCOMPARE(completion->data1, ULONG_PTR(id));
        QVERIFY(!completion->withData);
    }
    open.peer.waitForFinished(kWaitMs);
}

// The bus answers for a server that left: a failure of the server, not of time.
void TestDdeLibrary::serverExitsDuringSyncExecute()
{
    PeerConversation open;
    QVERIFY(open.start());
    // This command makes the child exit inside the execute. The timeout is long, and the error
    // below must name the dead server, so running out of time does not pass for it.
    QVERIFY(ExecuteText(open.conversation, WithNul("die"), 20000, nullptr) == nullptr);
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_SERVER_DIED);
    open.peer.waitForFinished(kWaitMs);
}

void TestDdeLibrary::clientKilled()
{
    TestServer server;
    QProcess peer;
    peer.start(DDE_TEST_PEER, {"client"});
    // The child connects to the server in this thread, so the wait has to let the event loop run
    // for the connect to be answered.
    QVERIFY(WaitForLine(peer, "connected", kWaitMs));
    QCOMPARE(TestServer::m_log.count(XTYP_CONNECT_CONFIRM), 1);

    peer.kill();
    QVERIFY(QTest::qWaitFor([] { return TestServer::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    QCOMPARE(TestServer::m_log.last(XTYP_DISCONNECT)->conversation, TestServer::lastConversation());
    // Barrier before the second count: a further notice already passed on by the bus would have
    // been handled by now.
    QVERIFY(RoundTripWithBus(server.instance()));
    QCOMPARE(TestServer::m_log.count(XTYP_DISCONNECT), 1);
    // Forgotten: its handle is no longer one of the server's conversations.
    QVERIFY(!DdeDisconnect(TestServer::lastConversation()));
    peer.waitForFinished(kWaitMs);
}

void TestDdeLibrary::serverBoundsConversationsPerClient()
{
    TestServer server;
    TestClient client;
    // Conversations 1 to 64 are accepted and the 65th is refused in the same way as a topic that
    // nobody serves.
    for (int i = 0; i < 64; ++i)
        QVERIFY(client.connect("Velmo", "DDEServer_VELMO") != nullptr);
    QVERIFY(client.connect("Velmo", "DDEServer_VELMO") == nullptr);
    QCOMPARE(DdeGetLastError(client.instance()), DMLERR_NO_CONV_ESTABLISHED);
    // The bound is counted for each client connection, so a new one is served although the first
    // has used up its share.
    TestClient other;
    QVERIFY(other.connect("Velmo", "DDEServer_VELMO") != nullptr);
}

void TestDdeLibrary::serverBoundsCommandSize()
{
    OpenConversation open;
    HCONV conversation = open.conversation;
    QVERIFY(conversation != nullptr);
    // Real programs execute commands of up to 16 MiB.
    QVERIFY(dde::kMaxDataBytes >= 16 * 1024 * 1024);
    // Exactly at the bound: the command reaches the server's callback, which does not process it.
    // One byte more is turned away before the callback, so the count stays at 1.
    QByteArray largest(qsizetype(dde::kMaxDataBytes), 'x');
    QVERIFY(ExecuteText(conversation, largest, 5000, nullptr) == nullptr);
    QCOMPARE(TestServer::m_log.count(XTYP_EXECUTE), 1);
    // Refused for its size, which the client tells apart from not processed.
    QVERIFY(ExecuteText(conversation, largest + 'x', 5000, nullptr) == nullptr);
    QCOMPARE(DdeGetLastError(open.client.instance()), DMLERR_MEMORY_ERROR);
    QCOMPARE(TestServer::m_log.count(XTYP_EXECUTE), 1);
}

// DdeInitializeA with a live instance's id reinitialises it: the id, its callback and its
// conversations stay, its CBF_* filters change.
void TestDdeLibrary::reinitialisingChangesTheFilters()
{
    OpenConversation open;
    QVERIFY(open.conversation != nullptr);
    const DWORD server = open.server.instance();
    DWORD instance = server;
    // A null callback is accepted here because the instance keeps the one it has. The filter is
    // set on the server, so the library refuses the execute without calling it.
    QCOMPARE(DdeInitializeA(&instance, nullptr, CBF_FAIL_EXECUTES, 0), DMLERR_NO_ERROR);
    QCOMPARE(instance, server);
    DWORD result = 0;
    QVERIFY(ExecuteText(open.conversation, "ok", 5000, &result) == nullptr);
    // DDE_FNOTPROCESSED, the same status that a callback returning null would give.
    QCOMPARE(result, 0u);
    QCOMPARE(TestServer::m_log.count(XTYP_EXECUTE), 0);

    // What it may not become, it stays: a monitor, or a client only while it serves.
    QCOMPARE(DdeInitializeA(&instance, nullptr, APPCLASS_MONITOR, 0), DMLERR_INVALIDPARAMETER);
    // Refused with a different error than the monitor: the class itself is allowed, but not for an
    // instance that has a service registered.
    QCOMPARE(DdeInitializeA(&instance, nullptr, APPCMD_CLIENTONLY, 0), DMLERR_DLL_USAGE);
    QCOMPARE(instance, server);
    QVERIFY(ExecuteText(open.conversation, "ok", 5000, &result) == nullptr);

    // Initialising without the filter lifts it again, here through the wide variant, and the
    // conversation opened at the start is still usable.
    QCOMPARE(DdeInitializeW(&instance, nullptr, APPCLASS_STANDARD, 0), DMLERR_NO_ERROR);
    QCOMPARE(instance, server);
    QVERIFY(ExecuteText(open.conversation, "ok", 5000, &result) != nullptr);
    QCOMPARE(result, UINT(DDE_FACK));
    QCOMPARE(TestServer::m_log.count(XTYP_EXECUTE), 1);
}

void TestDdeLibrary::staleHandlesAreRefused()
{
    TestClient client;
    const DWORD instance = client.instance();
    HSZ name = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
    QVERIFY(DdeFreeStringHandle(instance, name));
    QVERIFY(!DdeFreeStringHandle(instance, name));
    QCOMPARE(DdeGetLastError(instance), DMLERR_INVALIDPARAMETER);
    QCOMPARE(DdeGetLastError(instance), DMLERR_NO_ERROR);

    // One character more than the 255 that a name may have.
    QVERIFY(DdeCreateStringHandleA(instance, QByteArray(256, 'a').constData(), CP_WINANSI)
            == nullptr);
    QCOMPARE(DdeGetLastError(instance), DMLERR_INVALIDPARAMETER);

    // A local's address, used below both as a conversation and as a data handle. The calls must
    // recognise by the value alone that it is none of theirs.
    int notAHandle = 0;
    auto* bogusConversation = reinterpret_cast<HCONV>(&notAHandle);
    QVERIFY(!DdeDisconnect(bogusConversation));
    QVERIFY(ExecuteText(bogusConversation, WithNul("ok"), 5000, nullptr) == nullptr);
    CONVINFO info{};
    info.cb = sizeof info;
    QCOMPARE(DdeQueryConvInfo(bogusConversation, 0, &info), 0u);
    auto* bogusData = reinterpret_cast<HDDEDATA>(&notAHandle);
    QVERIFY(!DdeFreeDataHandle(bogusData));
    QCOMPARE(DdeGetData(bogusData, nullptr, 0, 0), 0u);

    // A null source is valid with size 0, so there is a handle to free once and to be refused the
    // second time.
    HDDEDATA data = DdeCreateDataHandle(instance, nullptr, 0, 0, nullptr, CF_TEXT, 0);
    QVERIFY(DdeFreeDataHandle(data));
    QVERIFY(!DdeFreeDataHandle(data));
    // The name was freed above, so the connect fails on its arguments and does not go looking for
    // a server.
    QVERIFY(DdeConnect(instance, name, name, nullptr) == nullptr);
    QCOMPARE(DdeGetLastError(instance), DMLERR_INVALIDPARAMETER);
    QVERIFY(DdeCreateStringHandleA(instance + 1000, "Velmo", CP_WINANSI) == nullptr);
}

void TestDdeLibrary::busDaemonKilled()
{
    // A second bus just for this test, started before the parties so that they connect to it and
    // the shared one is left alone.
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    {
        // The inner scope ends both parties while the object of the killed bus still exists.
        TestServer server;
        TestClient client;
        HCONV conversation = client.connect("Velmo", "DDEServer_VELMO");
        QVERIFY(conversation != nullptr);

        // The library stops watching the dead connection before Qt finds its descriptor invalid.
        QTest::failOnWarning(QRegularExpression("QSocketNotifier"));
        bus.kill();
        QVERIFY(
            QTest::qWaitFor([] { return TestClient::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
        QVERIFY(
            QTest::qWaitFor([] { return TestServer::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
        // The dead descriptor stays readable: the loop, still watching it, would never run dry,
        // and nothing but that descriptor could tell either side again.
        QVERIFY2(EventLoopRunsDry(), "the event loop spins on the dead connection");
        // Counted again after the loop has settled: each side hears of the end once, although no
        // partner was left to announce it.
        QCOMPARE(TestClient::m_log.count(XTYP_DISCONNECT), 1);
        QCOMPARE(TestServer::m_log.count(XTYP_DISCONNECT), 1);
        // A connect then tells the bus's end apart from a service that is not there.
        QVERIFY(client.connect("Velmo", "DDEServer_VELMO") == nullptr);
        // A missing service would give DMLERR_NO_CONV_ESTABLISHED instead, so a program can tell
        // that retrying the connect on this instance is a different matter.
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_SYS_ERROR);
    }
}

// Provides a QCoreApplication, and with it the event loop the parties answer from, without needing
// a display.
QTEST_GUILESS_MAIN(TestDdeLibrary)
#include "tst_dde_library.moc"
