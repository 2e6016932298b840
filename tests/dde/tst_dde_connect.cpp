// Connects of the DDE library against a private session bus: the client's spelling, wildcard
// connects and lists, notices of services, the callback filters, refusals, reconnects.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <memory>
#include <string>

#include <QProcess>
#include <QTest>

#include "dde/core/dde_filters.h"
#include "dde/ddeml.h"
#include "dde_connect_parties.h"
#include "private_session.h"
#include "process_lines.h"

namespace {

// The longest a wait may last, in milliseconds. Each wait ends as soon as its condition holds, so
// only a failing test spends the ten seconds.
constexpr int kWaitMs = 10000;

// A connect to a service nobody offers ends with the bus's answer, which the instance handles
// after every message the bus passed it before.
bool RoundTripWithBus(DWORD instance)
{
    HSZ service = DdeCreateStringHandleA(instance, "Nobody", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, "Anything", CP_WINANSI);
    // Only this one error counts as the bus's answer, so a connect that failed for another reason
    // gives false. The error is read before the frees below, as it belongs to the last call made
    // on the instance.
    const bool refused = DdeConnect(instance, service, topic, nullptr) == nullptr
                         && DdeGetLastError(instance) == DMLERR_NO_CONV_ESTABLISHED;
    DdeFreeStringHandle(instance, service);
    DdeFreeStringHandle(instance, topic);
    return refused;
}

// Connects by name, where a null QByteArray is a wildcard and becomes a null handle. The test is
// isNull, not isEmpty, so an empty but non-null name would still get a handle. The client's name
// handles are given back before the return, whether or not the connect succeeded, so a caller
// reads the names from the conversation through PairOf.
HCONV Connect(DWORD instance, const QByteArray& service, const QByteArray& topic)
{
    HSZ serviceName = service.isNull()
                          ? nullptr
                          : DdeCreateStringHandleA(instance, service.constData(), CP_WINANSI);
    HSZ topicName =
        topic.isNull() ? nullptr : DdeCreateStringHandleA(instance, topic.constData(), CP_WINANSI);
    HCONV conversation = DdeConnect(instance, serviceName, topicName, nullptr);
    if (serviceName != nullptr)
        DdeFreeStringHandle(instance, serviceName);
    if (topicName != nullptr)
        DdeFreeStringHandle(instance, topicName);
    return conversation;
}

// "SERVICE/TOPIC" of a conversation, as the client's handles spell them.
QByteArray PairOf(DWORD instance, HCONV conversation)
{
    CONVINFO info{};
    // DDEML reads the size of the structure from cb, so it has to be set before the query. A query
    // that fails gives an empty result, which equals no "SERVICE/TOPIC" that a test expects.
    info.cb = sizeof info;
    if (DdeQueryConvInfo(conversation, QID_SYNC, &info) == 0)
        return {};
    return QueryString(instance, info.hszSvcPartner) + "/" + QueryString(instance, info.hszTopic);
}

// Sends text with its terminating NUL, so "x" travels as two bytes. What result receives depends
// on timeout: the status flags of the answer for a synchronous call, the transaction's id for
// TIMEOUT_ASYNC. The copy is needed because the call takes a pointer to writable bytes.
HDDEDATA ExecuteText(HCONV conversation, const char* text, DWORD timeout, DWORD* result)
{
    QByteArray command(text, qsizetype(std::strlen(text) + 1));
    return DdeClientTransaction(reinterpret_cast<BYTE*>(command.data()), DWORD(command.size()),
                                conversation, nullptr, CF_TEXT, XTYP_EXECUTE, timeout, result);
}

// A raw bus connection that calls a topic object of "Velmo" as any peer may.
class RawClient {
public:
    // This connection is separate from those of the DDE instances, so the server under test sees
    // an independent peer that speaks plain D-Bus.
    RawClient() { sd_bus_open_user(&m_bus); }
    ~RawClient() { sd_bus_flush_close_unref(m_bus); }
    // The object owns its bus reference and hands its own address to the reply callback, so a copy
    // would release the bus twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The error name of the answer, empty for a method return. The parties of this process
    // answer from the Qt loop, so the call must not block it.
    QByteArray call(const char* member, const char* path, const QByteArray& service,
                    const QByteArray& topic)
    {
        sd_bus_message* call = nullptr;
        // The destination is the bus name of the service in its folded, lower-case form, whatever
        // spelling the service argument has. That lets a row send a service that disagrees with
        // the name it calls.
        sd_bus_message_new_method_call(m_bus, &call, "org.velmo.Dde.Service.velmo", path,
                                       "org.velmo.Dde.Topic", member);
        // Connect carries no names. The other members put service and topic, in this order, as two
        // byte arrays before the numbers, so their whole signature is "ayayuuiuu" where that of
        // Connect is "uuiuu".
        if (QByteArray(member) != "Connect") {
            sd_bus_message_append_array(call, 'y', service.constData(), size_t(service.size()));
            sd_bus_message_append_array(call, 'y', topic.constData(), size_t(topic.size()));
        }
        // sd-bus reads these as C variable arguments, so each value must have exactly the type its
        // letter names: u for an unsigned int, i for the int CP_WINANSI.
        sd_bus_message_append(call, "uuiuu", 0u, 0u, CP_WINANSI, 0u, 0u);
        // Cleared before each call, or a second call on this object would take the answer of the
        // first for its own.
        m_answered = false;
        // With no slot asked for, the bus connection itself keeps the pending call, and a timeout
        // of 0 means sd-bus's default. The callback gets this object, which therefore has to
        // outlive the wait below.
        sd_bus_call_async(m_bus, nullptr, call, &RawClient::onReply, this, 0);
        // The connection holds its own reference to the queued message, so this one can go at
        // once.
        sd_bus_message_unref(call);
        const bool answered = QTest::qWaitFor(
            [this] {
                // qWaitFor runs the Qt loop between checks, which lets the server of this process
                // answer. The inner loop goes on while sd-bus reports progress and stops at 0,
                // nothing left to do, or at a negative error.
                while (sd_bus_process(m_bus, nullptr) > 0) { }
                return m_answered;
            },
            kWaitMs);
        // The text is neither empty nor a D-Bus error name, so a call that timed out matches no
        // row and shows up readably in the failed comparison.
        return answered ? m_answer : QByteArray("no answer");
    }

private:
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        // Called from sd_bus_process inside the wait of call(). The error name is copied into a
        // QByteArray because it belongs to the reply message, which need not outlast this
        // callback.
        auto* self = static_cast<RawClient*>(userdata);
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        self->m_answer = error != nullptr ? QByteArray(error->name) : QByteArray();
        self->m_answered = true;
        return 1;
    }

    sd_bus* m_bus = nullptr;
    // Meaningful only while m_answered is true: empty for a method return, otherwise the name of
    // the error.
    QByteArray m_answer;
    bool m_answered = false;
};

using Pairs = QList<QByteArray>;

// A refusal: what it tries with a server instance and one open conversation of a client, and
// the error it leaves in the instance it names.
struct RefusalSetting {
    // The first two are instance ids, and the conversation is the client's end. An Attempt returns
    // true when the call came out as its row wants and stores in failed the instance whose last
    // error is to be compared. Leaving failed at 0 means that there is no instance to ask.
    DWORD server;
    DWORD client;
    HCONV conversation;
};
using Attempt = bool (*)(const RefusalSetting& setting, DWORD* failed);

}  // namespace

// Qt Test keeps the values of a row in its meta-type system, so the function pointer type has to
// be declared to it. The macro must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Attempt)

class TestDdeConnect : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others. A slot ending in _data fills a table, and the slot
    // of the same name without the suffix then runs once for each of its rows.
    void initTestCase();
    void serverReadsClientSpelling_data();
    void serverReadsClientSpelling();
    void connectCallsOfAnyPeer_data();
    void connectCallsOfAnyPeer();
    void connectList_data();
    void connectList();
    void connectListKeepsItsOwn();
    void conversationKnowsItsList_data();
    void conversationKnowsItsList();
    void connectWithWildcardKeepsTheFirst();
    void listEndedFromItsDisconnect();
    void registrationsAreTold_data();
    void registrationsAreTold();
    void registrationEndsWithItsProcess();
    void filterOfEachType_data();
    void filterOfEachType();
    void filteredServer_data();
    void filteredServer();
    void refusals_data();
    void refusals();
    void userHandles();
    void keepStringHandle();
    void severalServersOfAService();
    void reconnect_data();
    void reconnect();

private:
    // One bus serves all the tests in turn, so the servers and clients are locals of a test
    // function: each row starts with parties of its own.
    std::unique_ptr<PrivateBus> m_bus;
};

void TestDdeConnect::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    // A failure here makes Qt Test run none of the test functions, which could reach nobody
    // without the bus.
    QVERIFY(m_bus->isRunning());
}

void TestDdeConnect::serverReadsClientSpelling_data()
{
    QTest::addColumn<Pairs>("serverTopics");
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("readTopic");

    // The last column is what the server's callback should read. The client's spelling comes
    // through in the first two rows, and the third gives the server an earlier handle that wins
    // over "ddeSERVER_velmo".
    QTest::newRow("a topic the server never made: the client's spelling")
        << Pairs{} << QByteArray("VELMO") << QByteArray("DDEServer_VELMO")
        << QByteArray("DDEServer_VELMO");
    QTest::newRow("another spelling of a topic the server never made")
        << Pairs{} << QByteArray("velmo") << QByteArray("DdeServer_Velmo")
        << QByteArray("DdeServer_Velmo");
    QTest::newRow("a topic the server made: its first spelling")
        << Pairs{"DDEServer_VELMO"} << QByteArray("VELMO") << QByteArray("ddeSERVER_velmo")
        << QByteArray("DDEServer_VELMO");
}

// XTYP_CONNECT's handles spell the names as the client wrote them, unless the server holds a
// handle of that name already: one handle per name, with the spelling of its first creation.
void TestDdeConnect::serverReadsClientSpelling()
{
    QFETCH(Pairs, serverTopics);
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, readTopic);
    NamedServer server(0, "Velmo", serverTopics);
    QVERIFY(server.isUp());
    Watcher client;

    // The connect is synchronous, so the server's XTYP_CONNECT is already in its log when it
    // returns. The confirmation may come later and is waited for below.
    QVERIFY(Connect(client.instance(), service, topic) != nullptr);
    const NamedEvent* connect = server.log().last(XTYP_CONNECT);
    QVERIFY(connect != nullptr);
    // In the connect callbacks hsz1 is the topic and hsz2 the service.
    QCOMPARE(connect->hsz1, readTopic);
    QCOMPARE(connect->hsz2, QByteArray("Velmo"));  // the server holds its service's handle
    QVERIFY(
        QTest::qWaitFor([&] { return server.log().count(XTYP_CONNECT_CONFIRM) == 1; }, kWaitMs));
    // The confirmation has to spell the topic just as the question did, so a server may compare
    // the two.
    QCOMPARE(server.log().last(XTYP_CONNECT_CONFIRM)->hsz1, readTopic);
}

void TestDdeConnect::connectCallsOfAnyPeer_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QByteArray>("readTopic");

    // The topic in its folded form, with the underscore written as "_5F" after its ASCII code in
    // hexadecimal.
    const QByteArray topicPath = "/org/velmo/Dde/Topic/ddeserver_5Fvelmo";
    const QByteArray invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    // An empty error column stands for a method return. The last column is the topic that the
    // callback should read, and when it is null the callback must not be asked at all.
    QTest::newRow("an older client's Connect: the names folded")
        << QByteArray("Connect") << topicPath << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("ddeserver_velmo");
    QTest::newRow("ConnectNamed with the names of its bus name and path")
        << QByteArray("ConnectNamed") << topicPath << QByteArray("VELMO")
        << QByteArray("DDEServer_VELMO") << QByteArray() << QByteArray("DDEServer_VELMO");
    QTest::newRow("ConnectNamed with another topic than its path's")
        << QByteArray("ConnectNamed") << topicPath << QByteArray("Velmo") << QByteArray("Other")
        << invalid << QByteArray();
    QTest::newRow("ConnectNamed with another service than its bus name's")
        << QByteArray("ConnectNamed") << topicPath << QByteArray("Nobody")
        << QByteArray("DDEServer_VELMO") << invalid << QByteArray();
    QTest::newRow("ConnectNamed at the topic root")
        << QByteArray("ConnectNamed") << QByteArray("/org/velmo/Dde/Topic") << QByteArray("Velmo")
        << QByteArray() << invalid << QByteArray();
    // Path and topic agree here, so the length alone is wrong: 256 characters, one more than the
    // 255 that a DDE string handle may have.
    QTest::newRow("ConnectNamed with a name longer than a handle's")
        << QByteArray("ConnectNamed") << QByteArray("/org/velmo/Dde/Topic/" + QByteArray(256, 'a'))
        << QByteArray("Velmo") << QByteArray(256, 'a') << invalid << QByteArray();
    QTest::newRow("WildConnect with another service than its bus name's")
        << QByteArray("WildConnect") << QByteArray("/org/velmo/Dde/Topic") << QByteArray("Nobody")
        << QByteArray() << invalid << QByteArray();
    // The root path stands for no single topic, so a topic named there contradicts the path and is
    // to be refused like a wrong service.
    QTest::newRow("WildConnect at the root with a topic")
        << QByteArray("WildConnect") << QByteArray("/org/velmo/Dde/Topic") << QByteArray()
        << QByteArray("DDEServer_VELMO") << invalid << QByteArray();
}

void TestDdeConnect::connectCallsOfAnyPeer()
{
    QFETCH(QByteArray, member);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, readTopic);
    NamedServer server(0, "Velmo", {});
    QVERIFY(server.isUp());
    RawClient peer;

    QCOMPARE(peer.call(member.constData(), path.constData(), service, topic), error);
    const NamedEvent* connect = server.log().last(XTYP_CONNECT);
    // The answer is in by now, so a log without XTYP_CONNECT means that the call was turned down
    // before the server's callback was asked. isNull tells the refused rows from the others.
    QCOMPARE(connect != nullptr, !readTopic.isNull());
    if (connect != nullptr)
        QCOMPARE(connect->hsz1, readTopic);
}

void TestDdeConnect::connectList_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<Pairs>("pairs");

    // The expected pairs are in sorted order, because the test sorts what it finds before it
    // compares. Where the client gave no name, the server's spelling is expected.
    QTest::newRow("every service, every topic")
        << QByteArray() << QByteArray()
        << Pairs{"Second/Alpha", "Velmo/DDEServer_VELMO", "Velmo/Other"};
    // The client's own handle of a name keeps its spelling.
    QTest::newRow("one service, every topic")
        << QByteArray("velmo") << QByteArray() << Pairs{"velmo/DDEServer_VELMO", "velmo/Other"};
    QTest::newRow("every service, one topic")
        << QByteArray() << QByteArray("ALPHA") << Pairs{"Second/ALPHA"};
    QTest::newRow("one service and topic")
        << QByteArray("Velmo") << QByteArray("other") << Pairs{"Velmo/other"};
    // No expected pairs means that DdeConnectList has to return a null list, not an empty one.
    QTest::newRow("a topic nobody offers") << QByteArray() << QByteArray("Nothing") << Pairs{};
    QTest::newRow("a service nobody offers") << QByteArray("Nobody") << QByteArray() << Pairs{};
}

void TestDdeConnect::connectList()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, topic);
    QFETCH(Pairs, pairs);
    NamedServer velmo(0, "Velmo", {"DDEServer_VELMO", "Other"});
    // Where two servers are up together they are given different first arguments, 0 and 1.
    NamedServer second(1, "Second", {"Alpha"});
    QVERIFY(velmo.isUp() && second.isUp());
    Watcher client;
    const DWORD instance = client.instance();
    // These handles stay alive through the test, unlike those of Connect. With "velmo" held by the
    // client, the server's "Velmo" reads back as "velmo/Other" in PairOf.
    HSZ serviceName =
        service.isNull() ? nullptr : DdeCreateStringHandleA(instance, service, CP_WINANSI);
    HSZ topicName = topic.isNull() ? nullptr : DdeCreateStringHandleA(instance, topic, CP_WINANSI);

    HCONVLIST list = DdeConnectList(instance, serviceName, topicName, nullptr, nullptr);
    QCOMPARE(list != nullptr, !pairs.isEmpty());
    if (list == nullptr) {
        QCOMPARE(DdeGetLastError(instance), DMLERR_NO_CONV_ESTABLISHED);
        QCOMPARE(velmo.log().count(XTYP_CONNECT_CONFIRM) + second.log().count(XTYP_CONNECT_CONFIRM),
                 0);
        return;
    }
    Pairs found;
    // A null conversation asks for the first of the list, each later call for the one after it,
    // and null comes back after the last.
    for (HCONV at = DdeQueryNextServer(list, nullptr); at; at = DdeQueryNextServer(list, at))
        found.append(PairOf(instance, at));
    std::sort(found.begin(), found.end());
    QCOMPARE(found, pairs);
    const auto confirmed = [&] {
        return velmo.log().count(XTYP_CONNECT_CONFIRM) + second.log().count(XTYP_CONNECT_CONFIRM);
    };
    // There has to be one confirmation for each conversation in the list. They reach the servers
    // through the event loop, hence the wait.
    QVERIFY(QTest::qWaitFor([&] { return confirmed() == pairs.size(); }, kWaitMs));
    // A list asks its servers by the wildcard callback. Even the row that names both service and
    // topic must cause no XTYP_CONNECT.
    QCOMPARE(velmo.log().count(XTYP_CONNECT) + second.log().count(XTYP_CONNECT), 0);

    // Ending the list also ends its handle: a query then finds nothing and a second
    // DdeDisconnectList fails. Each conversation that was in it still has to reach its server as
    // one XTYP_DISCONNECT.
    QVERIFY(DdeDisconnectList(list));
    QVERIFY(DdeQueryNextServer(list, nullptr) == nullptr);
    QVERIFY(!DdeDisconnectList(list));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return velmo.log().count(XTYP_DISCONNECT) + second.log().count(XTYP_DISCONNECT)
                   == pairs.size();
        },
        kWaitMs));
}

// A list asked again drops its ended conversations and ends the repeated new ones.
void TestDdeConnect::connectListKeepsItsOwn()
{
    NamedServer velmo(0, "Velmo", {"DDEServer_VELMO", "Other"});
    QVERIFY(velmo.isUp());
    Watcher client;
    HCONVLIST list = DdeConnectList(client.instance(), nullptr, nullptr, nullptr, nullptr);
    QVERIFY(list != nullptr);
    HCONV first = DdeQueryNextServer(list, nullptr);
    HCONV second = DdeQueryNextServer(list, first);
    QVERIFY(first != nullptr && second != nullptr);
    // Two topics give exactly two conversations, which the counts further down rest on.
    QVERIFY(DdeQueryNextServer(list, second) == nullptr);
    QVERIFY(DdeDisconnect(first));

    // Passing the old list asks for it to be brought up to date, so the same handle has to come
    // back. Both topics are connected again: one takes the place of the ended conversation, the
    // other repeats the one still open.
    QCOMPARE(DdeConnectList(client.instance(), nullptr, nullptr, list, nullptr), list);
    Pairs found;
    for (HCONV at = DdeQueryNextServer(list, nullptr); at; at = DdeQueryNextServer(list, at))
        found.append(PairOf(client.instance(), at));
    // The conversation that survived keeps its handle and now comes first, so the repeat was the
    // one to go.
    QCOMPARE(DdeQueryNextServer(list, nullptr), second);
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.count("Velmo/Other") + found.count("Velmo/DDEServer_VELMO"), 2);
    // One ended by the client, one repeat ended again: four opened, two left.
    QVERIFY(QTest::qWaitFor([&] { return velmo.log().count(XTYP_DISCONNECT) == 2; }, kWaitMs));
    QCOMPARE(velmo.log().count(XTYP_CONNECT_CONFIRM), 4);
    QVERIFY(DdeDisconnectList(list));
}

// Which conversation a row asks about: one opened by the list, one opened beside it, or the
// server's end of the listed one.
enum class Member { OfTheList, ConnectedAlone, ServerSide };
Q_DECLARE_METATYPE(Member)

void TestDdeConnect::conversationKnowsItsList_data()
{
    QTest::addColumn<Member>("member");
    QTest::newRow("a conversation of DdeConnectList") << Member::OfTheList;
    QTest::newRow("a conversation of DdeConnect") << Member::ConnectedAlone;
    QTest::newRow("the server's side of a listed one") << Member::ServerSide;
}

// DdeQueryConvInfo tells a list's conversation by ST_INLIST and hConvList, and no other.
void TestDdeConnect::conversationKnowsItsList()
{
    QFETCH(Member, member);
    NamedServer velmo(0, "Velmo", {"DDEServer_VELMO"});
    QVERIFY(velmo.isUp());
    Watcher client;
    HCONVLIST list = DdeConnectList(client.instance(), nullptr, nullptr, nullptr, nullptr);
    QVERIFY(list != nullptr);
    // The ServerSide row takes the server's handle from this event, so it has to be in the log
    // first.
    QVERIFY(QTest::qWaitFor([&] { return velmo.log().count(XTYP_CONNECT_CONFIRM) == 1; }, kWaitMs));
    HCONV asked = DdeQueryNextServer(list, nullptr);
    // Opened to the same service and topic while the list still exists. Membership must therefore
    // follow from how a conversation was opened, not from its names.
    if (member == Member::ConnectedAlone)
        asked = Connect(client.instance(), "Velmo", "DDEServer_VELMO");
    else if (member == Member::ServerSide)
        asked = velmo.log().last(XTYP_CONNECT_CONFIRM)->conversation;
    QVERIFY(asked != nullptr);

    CONVINFO info{};
    info.cb = sizeof info;
    // A successful query returns the number of bytes it filled in, here the whole structure.
    QCOMPARE(DdeQueryConvInfo(asked, QID_SYNC, &info), UINT(sizeof info));
    const bool inList = member == Member::OfTheList;
    QCOMPARE((info.wStatus & ST_INLIST) != 0, inList);
    QCOMPARE(info.hConvList, inList ? list : nullptr);
    QVERIFY(DdeDisconnectList(list));
}

void TestDdeConnect::connectWithWildcardKeepsTheFirst()
{
    NamedServer velmo(0, "Velmo", {"DDEServer_VELMO", "Other"});
    NamedServer second(1, "Second", {"Alpha"});
    Watcher client;
    HCONV conversation = Connect(client.instance(), QByteArray(), QByteArray());
    QVERIFY(conversation != nullptr);
    // Three pairs match the two wildcards: Second/Alpha, Velmo/DDEServer_VELMO and Velmo/Other.
    // One is kept and the other two are ended, which gives the two XTYP_DISCONNECT at Velmo and
    // none at Second.
    QCOMPARE(PairOf(client.instance(), conversation), QByteArray("Second/Alpha"));
    QVERIFY(QTest::qWaitFor([&] { return velmo.log().count(XTYP_DISCONNECT) == 2; }, kWaitMs));
    QCOMPARE(second.log().count(XTYP_DISCONNECT), 0);
    DWORD result = 0;
    // An acknowledged execute shows that the conversation kept is really open, and not just a
    // handle left over when the others were ended.
    QVERIFY(ExecuteText(conversation, "x", 5000, &result) != nullptr);
    QCOMPARE(result, DDE_FACK);
}

// The partner ends one conversation of a list, whose XTYP_DISCONNECT ends the list: each is
// ended once, and the handles that the conversations shared with the client are counted right.
void TestDdeConnect::listEndedFromItsDisconnect()
{
    NamedServer velmo(0, "Velmo", {"DDEServer_VELMO", "Other"});
    Watcher client;
    HSZ service = DdeCreateStringHandleA(client.instance(), "Velmo", CP_WINANSI);
    HCONVLIST list = DdeConnectList(client.instance(), service, nullptr, nullptr, nullptr);
    QVERIFY(list != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return velmo.log().count(XTYP_CONNECT_CONFIRM) == 2; }, kWaitMs));
    // Set only after the list exists, since the client's callback needs its handle to end it.
    Watcher::m_disconnectListOnDisconnect = list;
    QVERIFY(DdeDisconnect(velmo.log().last(XTYP_CONNECT_CONFIRM)->conversation));
    // DDE tells the partner of an end, not the side that asked for it. Of the two conversations
    // the server ends one, which the client is told of, and the client's callback ends the other,
    // which the server is told of. Each log therefore holds one.
    QVERIFY(QTest::qWaitFor([&] { return velmo.log().count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    QCOMPARE(Watcher::m_log.count(XTYP_DISCONNECT), 1);
    QVERIFY(DdeQueryNextServer(list, nullptr) == nullptr);
    // The client still holds its own reference to this name. If the conversations had given back
    // more references than they took, the name could no longer be read.
    QCOMPARE(QueryString(client.instance(), service), QByteArray("Velmo"));
}

void TestDdeConnect::registrationsAreTold_data()
{
    QTest::addColumn<DWORD>("initial");  // reinitialised with command when not the same
    QTest::addColumn<DWORD>("command");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("unregistered");

    // Gives each row its four values with their types fixed, since addColumn needs a DWORD where
    // some of the constants may have another type.
    const auto row = [](const char* name, DWORD initial, DWORD command, bool registered,
                        bool unregistered) {
        QTest::newRow(name) << initial << command << registered << unregistered;
    };
    row("a client-only instance is told both", APPCMD_CLIENTONLY, APPCMD_CLIENTONLY, true, true);
    row("a server is told both", APPCLASS_STANDARD, APPCLASS_STANDARD, true, true);
    row("CBF_SKIP_REGISTRATIONS", CBF_SKIP_REGISTRATIONS, CBF_SKIP_REGISTRATIONS, false, true);
    row("CBF_SKIP_UNREGISTRATIONS", CBF_SKIP_UNREGISTRATIONS, CBF_SKIP_UNREGISTRATIONS, true,
        false);
    row("CBF_SKIP_ALLNOTIFICATIONS", CBF_SKIP_ALLNOTIFICATIONS, CBF_SKIP_ALLNOTIFICATIONS, false,
        false);
    row("reinitialised to take them", CBF_SKIP_ALLNOTIFICATIONS, APPCLASS_STANDARD, true, true);
    row("reinitialised to skip them", APPCLASS_STANDARD, CBF_SKIP_ALLNOTIFICATIONS, false, false);
}

void TestDdeConnect::registrationsAreTold()
{
    QFETCH(DWORD, initial);
    QFETCH(DWORD, command);
    QFETCH(bool, registered);
    QFETCH(bool, unregistered);
    Watcher watcher(initial);
    DWORD instance = watcher.instance();
    // An id other than 0 makes DdeInitializeA change the flags of that instance instead of making
    // a new one. The id must come back unchanged, which the next check proves.
    if (initial != command)
        QCOMPARE(DdeInitializeA(&instance, nullptr, command, 0), DMLERR_NO_ERROR);
    QCOMPARE(instance, watcher.instance());
    // Its match is in place once the bus has answered a later call.
    QVERIFY(RoundTripWithBus(watcher.instance()));
    NamedServer server(0, "Velmo", {});
    QVERIFY(server.isUp());
    // Notices that the bus sent before this answer have been handled when it returns. The counts
    // can then be compared at once, even where a row expects 0 and no wait could show that nothing
    // comes.
    QVERIFY(RoundTripWithBus(watcher.instance()));
    QCOMPARE(Watcher::m_log.count(XTYP_REGISTER), registered ? 1 : 0);
    if (registered) {
        const NamedEvent* notice = Watcher::m_log.last(XTYP_REGISTER);
        // The server registered "Velmo", but the notice carries the folded name.
        QCOMPARE(notice->hsz1, QByteArray("velmo"));
        // The second name belongs to this one registration: the folded service, then in brackets a
        // part that starts with a colon, as the unique names of D-Bus connections do.
        QVERIFY2(notice->hsz2.startsWith("velmo(:") && notice->hsz2.endsWith(")"),
                 notice->hsz2.constData());
    }
    QCOMPARE(server.log().count(XTYP_REGISTER), 0);  // not told of its own

    HSZ name = DdeCreateStringHandleA(server.instance(), "Velmo", CP_WINANSI);
    QVERIFY(DdeNameService(server.instance(), name, nullptr, DNS_UNREGISTER) != nullptr);
    QVERIFY(RoundTripWithBus(watcher.instance()));
    QCOMPARE(Watcher::m_log.count(XTYP_UNREGISTER), unregistered ? 1 : 0);
    if (unregistered)
        QCOMPARE(Watcher::m_log.last(XTYP_UNREGISTER)->hsz1, QByteArray("velmo"));
    // Taking the service back must not look like another registration.
    QCOMPARE(Watcher::m_log.count(XTYP_REGISTER), registered ? 1 : 0);
}

void TestDdeConnect::registrationEndsWithItsProcess()
{
    Watcher watcher;
    QVERIFY(RoundTripWithBus(watcher.instance()));
    QProcess peer;
    peer.start(DDE_TEST_PEER, {"server"});
    QVERIFY(WaitForLine(peer, "ready", kWaitMs));
    QVERIFY(QTest::qWaitFor([] { return Watcher::m_log.count(XTYP_REGISTER) == 1; }, kWaitMs));
    // Copied now, to be compared with the name that the later XTYP_UNREGISTER gives.
    const QByteArray specific = Watcher::m_log.last(XTYP_REGISTER)->hsz2;
    // A killed process cannot unregister anything, so the notice has to come from the bus losing
    // its connection.
    peer.kill();
    peer.waitForFinished(kWaitMs);
    QVERIFY(QTest::qWaitFor([] { return Watcher::m_log.count(XTYP_UNREGISTER) == 1; }, kWaitMs));
    QCOMPARE(Watcher::m_log.last(XTYP_UNREGISTER)->hsz1, QByteArray("peerservice"));
    // The same specific name in both notices lets a client match the end to the registration, even
    // with several servers of one service.
    QCOMPARE(Watcher::m_log.last(XTYP_UNREGISTER)->hsz2, specific);
}

void TestDdeConnect::filterOfEachType_data()
{
    QTest::addColumn<DWORD>("command");
    QTest::addColumn<UINT>("type");
    QTest::addColumn<bool>("filtered");

    // The types of requests, pokes and advise loops by their DDEML values.
    constexpr UINT kPoke = 0x4090, kRequest = 0x20B0, kAdviseStart = 0x1030, kAdviseStop = 0x8040,
                   kAdviseRequest = 0x2022;
    // The rows with false matter as much as the others: they show that a flag blocks its own types
    // and leaves the rest alone.
    QTest::newRow("no flags, execute") << DWORD(0) << XTYP_EXECUTE << false;
    QTest::newRow("FAIL_EXECUTES") << DWORD(CBF_FAIL_EXECUTES) << XTYP_EXECUTE << true;
    QTest::newRow("FAIL_EXECUTES, connect") << DWORD(CBF_FAIL_EXECUTES) << XTYP_CONNECT << false;
    QTest::newRow("FAIL_CONNECTIONS, connect")
        << DWORD(CBF_FAIL_CONNECTIONS) << XTYP_CONNECT << true;
    QTest::newRow("FAIL_CONNECTIONS, wildcard")
        << DWORD(CBF_FAIL_CONNECTIONS) << XTYP_WILDCONNECT << true;
    QTest::newRow("FAIL_POKES") << DWORD(CBF_FAIL_POKES) << kPoke << true;
    QTest::newRow("FAIL_REQUESTS") << DWORD(CBF_FAIL_REQUESTS) << kRequest << true;
    QTest::newRow("FAIL_REQUESTS, poke") << DWORD(CBF_FAIL_REQUESTS) << kPoke << false;
    QTest::newRow("FAIL_ADVISES, start") << DWORD(CBF_FAIL_ADVISES) << kAdviseStart << true;
    QTest::newRow("FAIL_ADVISES, stop") << DWORD(CBF_FAIL_ADVISES) << kAdviseStop << true;
    QTest::newRow("FAIL_ADVISES, request") << DWORD(CBF_FAIL_ADVISES) << kAdviseRequest << true;
    // A client-only instance cannot be a server, so executes are kept from it, while the
    // completions of its own transactions must still arrive.
    QTest::newRow("client only, execute") << DWORD(APPCMD_CLIENTONLY) << XTYP_EXECUTE << true;
    QTest::newRow("client only, completion")
        << DWORD(APPCMD_CLIENTONLY) << XTYP_XACT_COMPLETE << false;
    QTest::newRow("SKIP_CONNECT_CONFIRMS")
        << DWORD(CBF_SKIP_CONNECT_CONFIRMS) << XTYP_CONNECT_CONFIRM << true;
    QTest::newRow("SKIP_DISCONNECTS") << DWORD(CBF_SKIP_DISCONNECTS) << XTYP_DISCONNECT << true;
    QTest::newRow("SKIP_REGISTRATIONS") << DWORD(CBF_SKIP_REGISTRATIONS) << XTYP_REGISTER << true;
    QTest::newRow("SKIP_UNREGISTRATIONS")
        << DWORD(CBF_SKIP_UNREGISTRATIONS) << XTYP_UNREGISTER << true;
    QTest::newRow("SKIP_UNREGISTRATIONS, register")
        << DWORD(CBF_SKIP_UNREGISTRATIONS) << XTYP_REGISTER << false;
}

// The one test that the library asks before it calls a callback.
void TestDdeConnect::filterOfEachType()
{
    QFETCH(DWORD, command);
    QFETCH(UINT, type);
    QFETCH(bool, filtered);
    // Asks the filter function directly, with no instance or bus. That allows types such as pokes
    // and requests, which this program never sends.
    QCOMPARE(dde::FilteredBy(command, type), filtered);
}

void TestDdeConnect::filteredServer_data()
{
    QTest::addColumn<DWORD>("command");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<UINT>("status");
    QTest::addColumn<int>("confirms");
    QTest::addColumn<int>("disconnects");

    QTest::newRow("no flags") << DWORD(0) << true << DDE_FACK << 1 << 1;
    // The last three values are not compared in this row, because the test returns once the
    // connect has been refused.
    QTest::newRow("CBF_FAIL_CONNECTIONS") << DWORD(CBF_FAIL_CONNECTIONS) << false << 0u << 0 << 0;
    // The conversation opens as usual. Only the execute is turned down, and the client sees that
    // as not processed.
    QTest::newRow("CBF_FAIL_EXECUTES")
        << DWORD(CBF_FAIL_EXECUTES) << true << DDE_FNOTPROCESSED << 1 << 1;
    QTest::newRow("CBF_SKIP_CONNECT_CONFIRMS")
        << DWORD(CBF_SKIP_CONNECT_CONFIRMS) << true << DDE_FACK << 0 << 1;
    QTest::newRow("CBF_SKIP_DISCONNECTS")
        << DWORD(CBF_SKIP_DISCONNECTS) << true << DDE_FACK << 1 << 0;
    // The flag concerns connects of an instance to itself. The client is an instance of its own,
    // so everything works as with no flags.
    QTest::newRow("CBF_FAIL_SELFCONNECTIONS: others still connect")
        << DWORD(CBF_FAIL_SELFCONNECTIONS) << true << DDE_FACK << 1 << 1;
}

void TestDdeConnect::filteredServer()
{
    QFETCH(DWORD, command);
    QFETCH(bool, connects);
    QFETCH(UINT, status);
    QFETCH(int, confirms);
    QFETCH(int, disconnects);
    NamedServer server(0, "Velmo", {"T"}, command);
    QVERIFY(server.isUp());
    Watcher client;

    HCONV conversation = Connect(client.instance(), "Velmo", "T");
    QCOMPARE(conversation != nullptr, connects);
    // With connections failed by the flag, the callback must not even be asked. The same holds for
    // the wildcard question below.
    QCOMPARE(server.log().count(XTYP_CONNECT), connects ? 1 : 0);
    // Where it succeeds, this opens a second conversation, which stays open and counts towards the
    // confirmations at the end.
    QCOMPARE(DdeConnectList(client.instance(), nullptr, nullptr, nullptr, nullptr) != nullptr,
             connects);
    QCOMPARE(server.log().count(XTYP_WILDCONNECT), connects ? 1 : 0);
    if (!connects)
        return;
    // A value that is neither DDE_FACK nor DDE_FNOTPROCESSED, which is 0. If the call left result
    // untouched, no row would match.
    DWORD result = 0xDEAD;
    ExecuteText(conversation, "x", 5000, &result);
    QCOMPARE(result, status);
    QCOMPARE(server.log().count(XTYP_EXECUTE), status == DDE_FACK ? 1 : 0);
    QVERIFY(DdeDisconnect(conversation));
    // The server handles a client's calls in order: once it answered a connect, the end too.
    QVERIFY(Connect(client.instance(), "Velmo", "T") != nullptr);
    // Three conversations were opened: the first connect, the one of the list and the connect just
    // above. A row with confirms 1 expects 3, the one that skips them 0.
    QCOMPARE(server.log().count(XTYP_CONNECT_CONFIRM), 3 * confirms);
    // Only the first conversation has been ended so far, so the count is 1 at most.
    QCOMPARE(server.log().count(XTYP_DISCONNECT), disconnects);
}

void TestDdeConnect::refusals_data()
{
    QTest::addColumn<Attempt>("attempt");
    QTest::addColumn<UINT>("error");

    // No instance comes out of this attempt, so it leaves the failed instance unset and the error
    // column is not compared. The id starts at 7 to prove that the refusal sets it to 0.
    QTest::newRow("a monitor instance") << Attempt([](const RefusalSetting&, DWORD*) {
        DWORD instance = 7;
        const UINT error = DdeInitializeA(
            &instance,
            [](UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) -> HDDEDATA {
                return nullptr;
            },
            APPCLASS_MONITOR, 0);
        return error == DMLERR_INVALIDPARAMETER && instance == 0;
    }) << DMLERR_NO_ERROR;
    QTest::newRow("DdeImpersonateClient") << Attempt([](const RefusalSetting& setting, DWORD* at) {
        *at = setting.client;
        return !DdeImpersonateClient(setting.conversation);
    }) << DMLERR_INVALIDPARAMETER;
    QTest::newRow("DNS_FILTEROFF") << Attempt([](const RefusalSetting& setting, DWORD* at) {
        *at = setting.server;
        return DdeNameService(setting.server, nullptr, nullptr, DNS_FILTEROFF) == nullptr;
    }) << DMLERR_INVALIDPARAMETER;
    // The counterpart of the row before: the call has to succeed, and the instance's last error
    // has to be DMLERR_NO_ERROR.
    QTest::newRow("DNS_FILTERON is taken") << Attempt([](const RefusalSetting& setting, DWORD* at) {
        *at = setting.server;
        return DdeNameService(setting.server, nullptr, nullptr, DNS_FILTERON) != nullptr;
    }) << DMLERR_NO_ERROR;
    QTest::newRow("a client-only instance registers")
        << Attempt([](const RefusalSetting& setting, DWORD* at) {
               *at = setting.client;
               HSZ name = DdeCreateStringHandleA(setting.client, "Mine", CP_WINANSI);
               return DdeNameService(setting.client, name, nullptr, DNS_REGISTER) == nullptr;
           })
        << DMLERR_DLL_USAGE;
    // The server offers "Velmo" with topic "T" and is the only one here to do so. Its own wildcard
    // must not find that service.
    QTest::newRow("a wildcard finds nothing of its own")
        << Attempt([](const RefusalSetting& setting, DWORD* at) {
               *at = setting.server;
               return DdeConnectList(setting.server, nullptr, nullptr, nullptr, nullptr) == nullptr;
           })
        << DMLERR_NO_CONV_ESTABLISHED;
    QTest::newRow("DdeReconnect of a conversation still connected")
        << Attempt([](const RefusalSetting& setting, DWORD* at) {
               *at = setting.client;
               return DdeReconnect(setting.conversation) == nullptr;
           })
        << DMLERR_INVALIDPARAMETER;
    QTest::newRow("DdeSetUserHandle of no transaction")
        << Attempt([](const RefusalSetting& setting, DWORD* at) {
               *at = setting.client;
               // No asynchronous transaction was started on this conversation, so 99 is the id of
               // none.
               return !DdeSetUserHandle(setting.conversation, 99, 1);
           })
        << DMLERR_INVALIDPARAMETER;
    QTest::newRow("DdeKeepStringHandle of another instance's handle")
        << Attempt([](const RefusalSetting& setting, DWORD* at) {
               *at = setting.client;
               // A string handle belongs to the instance that made it. This one is valid, but only
               // for the server.
               HSZ foreign = DdeCreateStringHandleA(setting.server, "X", CP_WINANSI);
               return !DdeKeepStringHandle(setting.client, foreign);
           })
        << DMLERR_INVALIDPARAMETER;
    QTest::newRow("DdeConnectList with another instance's list")
        << Attempt([](const RefusalSetting& setting, DWORD* at) {
               *at = setting.server;
               HCONVLIST list = DdeConnectList(setting.client, nullptr, nullptr, nullptr, nullptr);
               // The list itself has to be made, or the refusal would prove nothing. The error is
               // then expected in the server's instance, which made the refused call.
               return list != nullptr
                      && DdeConnectList(setting.server, nullptr, nullptr, list, nullptr) == nullptr;
           })
        << DMLERR_INVALIDPARAMETER;
}

// Each is refused with its error, and the instance goes on: the conversation still works.
void TestDdeConnect::refusals()
{
    QFETCH(Attempt, attempt);
    QFETCH(UINT, error);
    NamedServer server(0, "Velmo", {"T"});
    QVERIFY(server.isUp());
    Watcher client;
    const RefusalSetting setting{server.instance(), client.instance(),
                                 Connect(client.instance(), "Velmo", "T")};
    QVERIFY(setting.conversation != nullptr);

    DWORD failed = 0;
    QVERIFY(attempt(setting, &failed));
    // Still 0 only where the attempt named no instance to ask.
    if (failed != 0)
        QCOMPARE(DdeGetLastError(failed), error);
    DWORD result = 0;
    QVERIFY(ExecuteText(setting.conversation, "x", 5000, &result) != nullptr);
}

void TestDdeConnect::userHandles()
{
    NamedServer server(0, "Velmo", {"T"});
    Watcher client;
    HCONV conversation = Connect(client.instance(), "Velmo", "T");
    QVERIFY(conversation != nullptr);
    const auto userOf = [conversation](DWORD transaction) {
        CONVINFO info{};
        info.cb = sizeof info;
        // A failed query gives all bits set, which can be mistaken neither for the initial 0 nor
        // for a value set below.
        return DdeQueryConvInfo(conversation, transaction, &info) != 0 ? info.hUser : ~0ul;
    };
    QCOMPARE(userOf(QID_SYNC), 0ul);
    // QID_SYNC addresses the value of the conversation itself, a transaction id the value of that
    // transaction. The test sets 42 and 7 to show that they are kept apart.
    QVERIFY(DdeSetUserHandle(conversation, QID_SYNC, 42));
    DWORD id = 0;
    QVERIFY(ExecuteText(conversation, "x", TIMEOUT_ASYNC, &id) != nullptr);
    QVERIFY(DdeSetUserHandle(conversation, id, 7));
    // The server in this thread answers from the event loop, which has not run yet.
    QCOMPARE(userOf(id), 7ul);
    QCOMPARE(userOf(QID_SYNC), 42ul);
    QVERIFY(QTest::qWaitFor([] { return Watcher::m_log.count(XTYP_XACT_COMPLETE) == 1; }, kWaitMs));
    // Once its completion has been delivered the transaction is gone, so its id is refused, and
    // the conversation's 42 must be unaffected.
    QVERIFY(!DdeSetUserHandle(conversation, id, 8));
    QCOMPARE(userOf(QID_SYNC), 42ul);
}

// A handle that the library passed to a callback lasts past the callback once kept.
void TestDdeConnect::keepStringHandle()
{
    NamedServer server(0, "Velmo", {});
    // Makes the server's callback keep the topic handle and refuse the connect, which is why the
    // connect below has to give null. With no conversation open, only the kept reference can hold
    // the name.
    server.keepTopicAndRefuse(true);
    Watcher client;
    QVERIFY(Connect(client.instance(), "Velmo", "KeptTopic") == nullptr);
    HSZ kept = server.keptTopic();
    QVERIFY(kept != nullptr);
    // Read after the callback has returned, when the library's own use of the handle is over.
    QCOMPARE(QueryString(server.instance(), kept), QByteArray("KeptTopic"));
    QVERIFY(DdeFreeStringHandle(server.instance(), kept));
    // The last reference gone, the handle is refused.
    QCOMPARE(DdeQueryStringA(server.instance(), kept, nullptr, 0, CP_WINANSI), 0u);
    QCOMPARE(DdeGetLastError(server.instance()), DMLERR_INVALIDPARAMETER);
}

// DDE lets several servers register one service: a connect by the service reaches the first,
// a list reaches each, and the instance-specific name of a registration reaches that one alone.
void TestDdeConnect::severalServersOfAService()
{
    Watcher client;
    // The client has to be listening before the first server registers, or it would miss that
    // notice.
    QVERIFY(RoundTripWithBus(client.instance()));
    NamedServer first(0, "Velmo", {"T"});
    QVERIFY(first.isUp());
    NamedServer second(1, "VELMO", {"T"});
    QVERIFY(second.isUp());
    QVERIFY(RoundTripWithBus(client.instance()));
    QCOMPARE(Watcher::m_log.count(XTYP_REGISTER), 2);
    const auto firstNotice =
        std::find_if(Watcher::m_log.events.begin(), Watcher::m_log.events.end(),
                     [](const NamedEvent& event) { return event.type == XTYP_REGISTER; });
    // Copied here because the log goes on growing, and the iterator may not survive that.
    const QByteArray firstName = firstNotice->hsz2;
    const QByteArray secondName = Watcher::m_log.last(XTYP_REGISTER)->hsz2;
    QVERIFY(firstName != secondName);
    QCOMPARE(Watcher::m_log.last(XTYP_REGISTER)->hsz1, QByteArray("velmo"));

    QVERIFY(Connect(client.instance(), "Velmo", "T") != nullptr);
    QCOMPARE(first.log().count(XTYP_CONNECT), 1);
    // The specific name leads to the second server, although a connect by the plain service name
    // reaches the first.
    QVERIFY(Connect(client.instance(), secondName, "T") != nullptr);
    QCOMPARE(second.log().count(XTYP_CONNECT), 1);
    QCOMPARE(first.log().count(XTYP_CONNECT), 1);
    // The server is asked for its own service, whichever of its names was called.
    QCOMPARE(second.log().last(XTYP_CONNECT)->hsz2, QByteArray("VELMO"));

    HSZ service = DdeCreateStringHandleA(client.instance(), "Velmo", CP_WINANSI);
    HCONVLIST list = DdeConnectList(client.instance(), service, nullptr, nullptr, nullptr);
    QVERIFY(list != nullptr);
    HCONV one = DdeQueryNextServer(list, nullptr);
    HCONV other = DdeQueryNextServer(list, one);
    // One conversation for each server and no third, as both offer only the topic "T".
    QVERIFY(one != nullptr && other != nullptr && DdeQueryNextServer(list, other) == nullptr);
    QCOMPARE(first.log().count(XTYP_WILDCONNECT), 1);
    QCOMPARE(second.log().count(XTYP_WILDCONNECT), 1);
    for (HCONV each : {one, other}) {
        DWORD result = 0;
        QVERIFY(ExecuteText(each, "x", 5000, &result) != nullptr);
    }
    QCOMPARE(first.log().count(XTYP_EXECUTE) + second.log().count(XTYP_EXECUTE), 2);
    // Two executes in all and one at the first server leave one for the second, so the two
    // conversations lead to different servers.
    QCOMPARE(first.log().count(XTYP_EXECUTE), 1);

    HSZ name = DdeCreateStringHandleA(first.instance(), "Velmo", CP_WINANSI);
    QVERIFY(DdeNameService(first.instance(), name, nullptr, DNS_UNREGISTER) != nullptr);
    QVERIFY(RoundTripWithBus(client.instance()));
    QCOMPARE(Watcher::m_log.count(XTYP_UNREGISTER), 1);
    // Only the first registration ends, and the notice says which one by its specific name. The
    // plain name would be the same for both.
    QCOMPARE(Watcher::m_log.last(XTYP_UNREGISTER)->hsz2, firstName);
    QVERIFY(Connect(client.instance(), "Velmo", "T") != nullptr);
    // With the first gone, the service name reaches the second server. Its count is 2: the connect
    // by its specific name and this one, as the list asked by XTYP_WILDCONNECT.
    QCOMPARE(second.log().count(XTYP_CONNECT), 2);
    QVERIFY(Connect(client.instance(), firstName, "T") == nullptr);
}

void TestDdeConnect::reconnect_data()
{
    QTest::addColumn<bool>("serverDies");

    QTest::newRow("the server ends the conversation: open again") << false;
    QTest::newRow("the server's process dies: nobody to open it") << true;
}

// From the conversation's XTYP_DISCONNECT, with the server in a process of its own: a
// reconnect is a synchronous call made inside the client's own dispatch.
void TestDdeConnect::reconnect()
{
    QFETCH(bool, serverDies);
    QProcess peer;
    peer.start(DDE_TEST_PEER, {"server"});
    QVERIFY(WaitForLine(peer, "ready", kWaitMs));
    Watcher client;
    // Has the client's callback try the reconnect by itself. It is set before the conversation
    // opens, so that it is in force whenever the end comes.
    Watcher::m_reconnectOnDisconnect = true;
    HCONV conversation = Connect(client.instance(), "PeerService", "Anything");
    QVERIFY(conversation != nullptr);
    // Given to the first conversation so that the test can see below whether the reopened one
    // takes it over.
    QVERIFY(DdeSetUserHandle(conversation, QID_SYNC, 42));

    DWORD result = 0;
    if (serverDies) {
        peer.kill();
        peer.waitForFinished(kWaitMs);
    } else {
        // The peer ends the conversation from within its execute callback on "bye". Sent
        // asynchronously, so the end reaches the client through its event loop.
        QVERIFY(ExecuteText(conversation, "bye", TIMEOUT_ASYNC, &result) != nullptr);
    }
    QVERIFY(QTest::qWaitFor([] { return Watcher::m_log.count(XTYP_DISCONNECT) == 1; }, kWaitMs));
    HCONV again = Watcher::m_reconnected;
    QCOMPARE(again != nullptr, !serverDies);
    if (serverDies) {
        // The failed reconnect inside the callback left this error. Nothing else may be called on
        // the instance before it is read.
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_NO_CONV_ESTABLISHED);
        return;
    }
    QCOMPARE(PairOf(client.instance(), again), QByteArray("PeerService/Anything"));
    CONVINFO info{};
    info.cb = sizeof info;
    QVERIFY(DdeQueryConvInfo(again, QID_SYNC, &info) != 0);
    // The new conversation has a handle of its own but has to carry the user value of the old one.
    QCOMPARE(info.hUser, ULONG_PTR(42));
    // The peer acknowledges "ok" like most texts, so DDE_FACK shows that the new conversation
    // carries transactions both ways.
    QVERIFY(ExecuteText(again, "ok", 5000, &result) != nullptr);
    QCOMPARE(result, DDE_FACK);
    // The peer serves until it is killed. Waiting for its end keeps the QProcess from being
    // destroyed while the program still runs.
    peer.kill();
    peer.waitForFinished(kWaitMs);
}

// Makes a main with a QCoreApplication: the tests need the event loop, but no display.
QTEST_GUILESS_MAIN(TestDdeConnect)
#include "tst_dde_connect.moc"
