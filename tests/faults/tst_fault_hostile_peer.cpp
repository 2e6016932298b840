// A hostile peer on the bus of the real Velmo and of a client: malformed and unknown
// requests, a command beyond the data bound and a thousand unused connects are refused with a
// clear error while Velmo keeps serving its real client; forged answers and ends never reach
// a client's callback.

#include <QProcess>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dde/bus/dde_names.h"
#include "dde/core/dde_instance.h"
#include "dde/server/dde_server.h"
#include "fault_client.h"
#include "hostile_peer.h"
#include "private_session.h"
#include "velmo_under_test.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kVelmoBusName[] = "org.velmo.Dde.Service.velmo";
constexpr char kTopicInterface[] = "org.velmo.Dde.Topic";
constexpr char kConversationInterface[] = "org.velmo.Dde.Conversation";
// A conversation in a forged connect answer; which one does not matter, the answer is not the
// server's.
constexpr char kForgedPath[] = "/org/velmo/Dde/Conversation/forged";
const QByteArray kFrame = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

// Sends forged messages to the clients from a thread of its own (a synchronous call
// holds the test's thread) until it is stopped. Each round ends with a ping of every
// client, which comes after the round's forgeries: a round counts once all have answered.
class Forger {
public:
    using Forge = std::function<int(HostilePeer&, const char* client)>;
    Forger(const QList<QByteArray>& clients, Forge forge)
        : m_thread([this, clients, forge] {
              HostilePeer peer;
              while (m_forging) {
                  for (const QByteArray& name : clients)
                      m_forged += forge(peer, name.constData());
                  bool handled = true;
                  for (const QByteArray& name : clients)
                      handled = peer.ping(name.constData()) && handled;
                  m_rounds += handled;
              }
              m_done = true;
          })
    { }
    ~Forger() { stop(); }

    // Rounds the clients have handled, each whole.
    int rounds() const { return m_rounds; }

    // How many were sent; none when the last round was never answered.
    int stop()
    {
        m_forging = false;
        // The clients of this thread answer the last round's pings from its loop.
        const bool finished = QTest::qWaitFor([this] { return m_done.load(); }, kWaitMs);
        if (m_thread.joinable())
            m_thread.join();
        return finished ? int(m_forged) : 0;
    }

private:
    std::atomic<bool> m_forging = true;
    std::atomic<bool> m_done = false;
    std::atomic<int> m_forged = 0;
    std::atomic<int> m_rounds = 0;
    std::thread m_thread;
};

// The server peer in a process of its own, ready.
bool StartPeerServer(QProcess& server)
{
    server.start(DDE_TEST_PEER, {"server"});
    return server.waitForReadyRead(kWaitMs) && server.readLine().trimmed() == "ready";
}

enum class Target {
    VelmoTopic,
    OtherTopic,
    UncanonicalTopic,
    OwnConversation,
    MissingConversation,
    ClientsConversation
};
enum class Arguments {
    None,
    Context,
    String,
    HugeString,
    Command,
    CommandWithoutFormat,
    HugeCommand
};

void AppendArguments(sd_bus_message* call, Arguments arguments)
{
    const QByteArray huge(1024 * 1024, 'x');
    const QByteArray command = kFrame + '\0';
    switch (arguments) {
    case Arguments::None:
        break;
    case Arguments::Context:
        sd_bus_message_append(call, "uuiuu", 0u, 0u, 1004, 0u, 0u);
        break;
    case Arguments::String:
        sd_bus_message_append(call, "s", "DDEServer_VELMO");
        break;
    case Arguments::HugeString:
        sd_bus_message_append(call, "s", huge.constData());
        break;
    case Arguments::Command:
    case Arguments::CommandWithoutFormat:
        sd_bus_message_append_array(call, 'y', command.constData(), std::size_t(command.size()));
        if (arguments == Arguments::Command)
            sd_bus_message_append(call, "u", 1u);
        break;
    case Arguments::HugeCommand: {
        const QByteArray beyond(qsizetype(dde::kMaxDataBytes + 1), 'x');
        sd_bus_message_append_array(call, 'y', beyond.constData(), std::size_t(beyond.size()));
        sd_bus_message_append(call, "u", 1u);
        break;
    }
    }
}

QByteArray PathOf(Target target, HostilePeer& peer, const FaultClient& client)
{
    switch (target) {
    case Target::VelmoTopic:
        return QByteArray::fromStdString(dde::TopicPath("DDEServer_VELMO"));
    case Target::OtherTopic:
        return QByteArray::fromStdString(dde::TopicPath("Other"));
    case Target::UncanonicalTopic:
        return "/org/velmo/Dde/Topic/_zz";
    case Target::MissingConversation:
        return "/org/velmo/Dde/Conversation/none";
    case Target::ClientsConversation:
        // As the server named it: the numbers are the library's, not the test's.
        return QByteArray::fromStdString(dde::LiveConversation(client.conversation())->path);
    case Target::OwnConversation:
        break;
    }
    QByteArray own;
    peer.call(
        kVelmoBusName, PathOf(Target::VelmoTopic, peer, client), kTopicInterface, "Connect",
        [](sd_bus_message* call) { AppendArguments(call, Arguments::Context); }, &own);
    return own;
}

// The client's own connection, named as the bus knows it.
QByteArray UniqueNameOf(const FaultClient& client)
{
    const char* name = nullptr;
    dde::Instance* instance = dde::FindInstance(client.instance());
    if (instance == nullptr || sd_bus_get_unique_name(instance->bus(), &name) < 0)
        return {};
    return name;
}

// The peer's ping of a client of this thread, answered while the test's loop runs.
bool AnsweredFromLoop(HostilePeer& peer, const QByteArray& client)
{
    std::atomic<int> answered = -1;
    std::thread pinger([&] { answered = peer.ping(client) ? 1 : 0; });
    const bool done = QTest::qWaitFor([&] { return answered >= 0; }, kWaitMs);
    pinger.join();
    return done && answered == 1;
}

}  // namespace

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Arguments)

class TestFaultHostilePeer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.isRunning());
        QVERIFY(m_velmo.start());
        QVERIFY(m_client.connectToVelmo(kWaitMs));
    }

    void badRequestIsRefused_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<Arguments>("arguments");
        QTest::addColumn<QByteArray>("error");
        const QByteArray invalidArgs = SD_BUS_ERROR_INVALID_ARGS;
        const QByteArray unknownMethod = SD_BUS_ERROR_UNKNOWN_METHOD;
        QTest::newRow("unknown method of a topic")
            << Target::VelmoTopic << QByteArray("Frobnicate") << Arguments::None << unknownMethod;
        QTest::newRow("connect without a context")
            << Target::VelmoTopic << QByteArray("Connect") << Arguments::None << invalidArgs;
        QTest::newRow("connect with a string")
            << Target::VelmoTopic << QByteArray("Connect") << Arguments::String << invalidArgs;
        QTest::newRow("connect with a 1 MiB string")
            << Target::VelmoTopic << QByteArray("Connect") << Arguments::HugeString << invalidArgs;
        QTest::newRow("connect to a topic Velmo refuses")
            << Target::OtherTopic << QByteArray("Connect") << Arguments::Context
            << QByteArray(dde::kErrorRefused);
        QTest::newRow("connect to a path no topic escapes to")
            << Target::UncanonicalTopic << QByteArray("Connect") << Arguments::Context
            << QByteArray(dde::kErrorRefused);
        QTest::newRow("execute on a conversation nobody opened")
            << Target::MissingConversation << QByteArray("Execute") << Arguments::Command
            << QByteArray(SD_BUS_ERROR_UNKNOWN_OBJECT);
        QTest::newRow("the real client's conversation ended by another")
            << Target::ClientsConversation << QByteArray("Disconnect") << Arguments::None
            << QByteArray(SD_BUS_ERROR_ACCESS_DENIED);
        QTest::newRow("unknown method of its conversation")
            << Target::OwnConversation << QByteArray("Frobnicate") << Arguments::None
            << unknownMethod;
        QTest::newRow("execute without a format")
            << Target::OwnConversation << QByteArray("Execute") << Arguments::CommandWithoutFormat
            << invalidArgs;
        QTest::newRow("execute of a string")
            << Target::OwnConversation << QByteArray("Execute") << Arguments::String << invalidArgs;
        QTest::newRow("execute one byte beyond the data bound")
            << Target::OwnConversation << QByteArray("Execute") << Arguments::HugeCommand
            << QByteArray(SD_BUS_ERROR_LIMITS_EXCEEDED);
    }

    void badRequestIsRefused()
    {
        QFETCH(Target, target);
        QFETCH(QByteArray, member);
        QFETCH(Arguments, arguments);
        QFETCH(QByteArray, error);
        HostilePeer peer;
        QVERIFY(peer.isConnected());
        const QByteArray path = PathOf(target, peer, m_client);
        QVERIFY(!path.isEmpty());
        const bool onTopic =
            path.startsWith(QByteArray::fromStdString(std::string(dde::kTopicRoot)));
        const QByteArray answer =
            peer.call(kVelmoBusName, path, onTopic ? kTopicInterface : kConversationInterface,
                      member, [&](sd_bus_message* call) { AppendArguments(call, arguments); });
        QCOMPARE(answer, error);
        velmoStillServesItsClient();
    }

    void unusedConnectsAreBounded()
    {
        HostilePeer peer;
        QVERIFY(peer.isConnected());
        const QByteArray topic = PathOf(Target::VelmoTopic, peer, m_client);
        std::size_t accepted = 0;
        for (int i = 0; i < 1000; ++i) {
            const QByteArray answer =
                peer.call(kVelmoBusName, topic, kTopicInterface, "Connect",
                          [](sd_bus_message* call) { AppendArguments(call, Arguments::Context); });
            if (answer.isEmpty())
                ++accepted;
            else
                QCOMPARE(answer, QByteArray(dde::kErrorTooManyConversations));
        }
        QCOMPARE(accepted, dde::kMaxConversationsPerClient);
        velmoStillServesItsClient();
    }

    void clientIgnoresForgedRepliesAndEnds_data()
    {
        QTest::addColumn<bool>("synchronous");
        QTest::newRow("while an asynchronous execute waits") << false;
        QTest::newRow("while a synchronous execute waits") << true;
    }

    // A server that hangs in an execute leaves the client's transaction open meanwhile.
    void clientIgnoresForgedRepliesAndEnds()
    {
        QFETCH(bool, synchronous);
        QProcess server;
        QVERIFY(StartPeerServer(server));
        FaultClient client;
        QVERIFY(client.connectTo("PeerService", "Anything", kWaitMs));
        const QList<QByteArray> clients =
            HostilePeer().otherPeers("org.velmo.Dde.Service.peerservice");
        QVERIFY(!clients.isEmpty());

        // The end at the path the server named the conversation.
        const std::string path = dde::LiveConversation(client.conversation())->path;
        Forger forger(clients, [path](HostilePeer& peer, const char* name) {
            int forged = 0;
            for (std::uint64_t serial = 1; serial <= 64; ++serial)
                forged += peer.sendForgedReply(name, serial);
            forged += peer.sendDisconnected(name, path.c_str());
            return forged;
        });
        // A round begun after the one under way when counted is wholly inside the wait.
        const int before = forger.rounds();
        if (synchronous) {
            QVERIFY(!client.executeAndWait("hang", 1500));
            QCOMPARE(DdeGetLastError(client.instance()), DMLERR_EXECACKTIMEOUT);
            QVERIFY(forger.rounds() >= before + 2);
        } else {
            QVERIFY(client.startExecute("hang"));
            QVERIFY(QTest::qWaitFor([&] { return forger.rounds() >= before + 2; }, kWaitMs));
        }
        QVERIFY(forger.stop() > 0);
        QCOMPARE(FaultClient::m_completions, 0);
        QCOMPARE(FaultClient::m_disconnects, 0);

        // Still in its real conversation: the server's end is reported, once.
        server.kill();
        QVERIFY(QTest::qWaitFor([] { return FaultClient::m_disconnects == 1; }, kWaitMs));
        QCOMPARE(FaultClient::m_completions, synchronous ? 0 : 1);
        QCOMPARE(FaultClient::m_acknowledged, 0);
        server.waitForFinished(kWaitMs);
    }

    // A connect answered late leaves room for a forged answer in the server's place.
    void clientIgnoresForgedConnectReplies()
    {
        QProcess server;
        QVERIFY(StartPeerServer(server));
        FaultClient client;
        const QList<QByteArray> clients =
            HostilePeer().otherPeers("org.velmo.Dde.Service.peerservice");
        QVERIFY(!clients.isEmpty());

        Forger forger(clients, [](HostilePeer& peer, const char* name) {
            int forged = 0;
            for (std::uint64_t serial = 1; serial <= 64; ++serial)
                forged += peer.sendForgedReply(name, serial, kForgedPath);
            return forged;
        });
        // Once: a forged answer must neither take the conversation nor fail the connect.
        const bool connected = client.connectOnce("PeerService", "Slow");
        QVERIFY(forger.stop() > 0);
        QVERIFY(connected);
        // The conversation is the server's: it answers, and its end is reported.
        QVERIFY(client.executeAndWait("ok"));
        server.kill();
        QVERIFY(QTest::qWaitFor([] { return FaultClient::m_disconnects == 1; }, kWaitMs));
        server.waitForFinished(kWaitMs);
    }

    // Only the bus says who left: a peer's own NameOwnerChanged, addressed to one party alone
    // (which no match's sender= keeps out), ends nothing on either side.
    void forgedDepartureIsIgnored()
    {
        HostilePeer peer;
        QVERIFY(peer.isConnected());
        const QByteArray velmo = peer.ownerOf(kVelmoBusName);
        const QByteArray client = UniqueNameOf(m_client);
        QVERIFY(!velmo.isEmpty() && !client.isEmpty());
        const int disconnects = FaultClient::m_disconnects;
        QVERIFY(peer.sendNameLost(client, velmo));
        QVERIFY(peer.sendNameLost(velmo, client));
        // Answered once each has handled what came before.
        QVERIFY(AnsweredFromLoop(peer, client));
        QVERIFY(peer.ping(velmo));
        QCOMPARE(FaultClient::m_disconnects, disconnects);
        velmoStillServesItsClient();
    }

    // The bus bounds a connection's match rules: a watch for each partner, not for each
    // conversation, on both sides.
    void matchRulesGrowWithPeers()
    {
        HostilePeer peer;
        QVERIFY(peer.isConnected());
        FaultClient client;
        QVERIFY(client.connectToVelmo(kWaitMs));
        const QByteArray velmo = peer.ownerOf(kVelmoBusName);
        const QByteArray name = UniqueNameOf(client);
        // Answered after the bus has taken the rules that both sides asked for before.
        QVERIFY(peer.ping(velmo) && AnsweredFromLoop(peer, name));
        const long velmoAfterOne = peer.peakMatchRules(velmo);
        const long clientAfterOne = peer.peakMatchRules(name);
        QVERIFY(velmoAfterOne > 0 && clientAfterOne > 0);
        for (std::size_t i = 1; i < dde::kMaxConversationsPerClient; ++i)
            QVERIFY(client.connectOnce("Velmo", "DDEServer_VELMO"));
        QVERIFY(peer.ping(velmo) && AnsweredFromLoop(peer, name));
        QCOMPARE(peer.peakMatchRules(velmo), velmoAfterOne);
        QCOMPARE(peer.peakMatchRules(name), clientAfterOne);
    }

    // However many clients connect, a server holds a bounded number of conversations, refuses
    // the next with its reason, and keeps its name and its conversations.
    void conversationsOfAServerAreBounded()
    {
        std::vector<std::unique_ptr<FaultClient>> clients;
        std::size_t opened = 1;  // the test's own client
        while (opened < dde::kMaxConversationsPerServer) {
            auto& client = clients.emplace_back(std::make_unique<FaultClient>());
            for (std::size_t i = 0;
                 i < dde::kMaxConversationsPerClient && opened < dde::kMaxConversationsPerServer;
                 ++i, ++opened)
                QVERIFY(client->connectOnce("Velmo", "DDEServer_VELMO"));
        }
        HostilePeer peer;
        QVERIFY(peer.isConnected());
        const QByteArray answer = peer.call(
            kVelmoBusName, PathOf(Target::VelmoTopic, peer, m_client), kTopicInterface, "Connect",
            [](sd_bus_message* call) { AppendArguments(call, Arguments::Context); });
        QCOMPARE(answer, QByteArray(dde::kErrorTooManyConversations));
        velmoStillServesItsClient();
        // A conversation that ends makes room for the next.
        clients.pop_back();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return peer
                    .call(kVelmoBusName, PathOf(Target::VelmoTopic, peer, m_client),
                          kTopicInterface, "Connect",
                          [](sd_bus_message* call) { AppendArguments(call, Arguments::Context); })
                    .isEmpty();
            },
            kWaitMs));
    }

    // A link's data counts only from the conversation's server.
    void forgedAdviseDataIsIgnored()
    {
        FaultClient client;
        QVERIFY(client.connectToVelmo(kWaitMs));
        QVERIFY(client.startAdvise("LastPosition"));
        HostilePeer peer;
        QVERIFY(peer.isConnected());
        const QByteArray name = UniqueNameOf(client);
        const std::string path = dde::LiveConversation(client.conversation())->path;
        QVERIFY(peer.sendAdviseData(name, path.c_str(), "LastPosition", "forged"));
        QVERIFY(AnsweredFromLoop(peer, name));
        QCOMPARE(FaultClient::m_advised, 0);
        // The server's own data still reaches the link.
        QVERIFY(m_client.executeAndWait(kFrame));
        QVERIFY(QTest::qWaitFor([] { return FaultClient::m_advised == 1; }, kWaitMs));
    }

private:
    void velmoStillServesItsClient()
    {
        m_velmo.takeOutput();
        QVERIFY(m_client.executeAndWait(kFrame));
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += m_velmo.takeOutput();
                return output.endsWith('\n');
            },
            kWaitMs));
        QCOMPARE(output, kFrame + '\n');
    }

    PrivateBus m_bus;
    VelmoUnderTest m_velmo;
    FaultClient m_client;
};

QTEST_GUILESS_MAIN(TestFaultHostilePeer)
#include "tst_fault_hostile_peer.moc"
