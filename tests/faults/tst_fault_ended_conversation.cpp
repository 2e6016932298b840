// A client ends its conversation while one of the server's callbacks for it runs (a held call
// delivered from the event loop, waiting in a loop of its own): what comes after the end, and
// what was held behind the running call, is refused, and the callback is never given it.

#include <QList>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "hostile_peer.h"
#include "platform/dde/ddeml.h"
#include "private_session.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kBusName[] = "org.velmo.Dde.Service.endedservice";
constexpr char kTopicPath[] = "/org/velmo/Dde/Topic/topic";
constexpr char kConversationInterface[] = "org.velmo.Dde.Conversation";
const QByteArray kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";

// What the client sends after its Disconnect, or holds behind the running call before it.
enum class Late { Execute, Request, Poke, Disconnect, HeldExecute };

struct Server {
    DWORD instance = 0;
    QList<UINT> seen;                   // the callback's transactions after the first execute began
    std::atomic<bool> inFirst = false;  // the first execute's callback is running
    std::atomic<bool>* until{};         // it returns once this is true
};
Server* g_server = nullptr;

HDDEDATA OnServer(UINT type, UINT, HCONV conversation, HSZ, HSZ item, HDDEDATA, ULONG_PTR,
                  ULONG_PTR)
{
    Server& server = *g_server;
    if (server.inFirst)
        server.seen.append(type);
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(1);
    case XTYP_CONNECT_CONFIRM:
        // Its calls are held until the test enables it.
        DdeEnableCallback(server.instance, conversation, EC_DISABLE);
        return nullptr;
    case XTYP_EXECUTE:
        // The end and the late call come while it waits; the test checks what it was given.
        if (!server.inFirst.exchange(true))
            static_cast<void>(QTest::qWaitFor([&server] { return server.until->load(); }, kWaitMs));
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    case XTYP_POKE:
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    case XTYP_REQUEST:
        return DdeCreateDataHandle(server.instance, reinterpret_cast<const BYTE*>("x"), 2, 0, item,
                                   CF_TEXT, 0);
    }
    return nullptr;
}

void AppendCommand(sd_bus_message* call)
{
    sd_bus_message_append_array(call, 'y', "c", 2);
    sd_bus_message_append(call, "u", 1u);
}

// The late call's member and arguments.
const char* MemberOf(Late late)
{
    switch (late) {
    case Late::Execute:
    case Late::HeldExecute:
        return "Execute";
    case Late::Request:
        return "Request";
    case Late::Poke:
        return "Poke";
    case Late::Disconnect:
        break;
    }
    return "Disconnect";
}

void AppendArgumentsOf(Late late, sd_bus_message* call)
{
    switch (late) {
    case Late::Execute:
    case Late::HeldExecute:
        return AppendCommand(call);
    case Late::Request:
        sd_bus_message_append_array(call, 'y', "Item", 4);
        sd_bus_message_append(call, "u", 1u);
        return;
    case Late::Poke:
        sd_bus_message_append_array(call, 'y', "Item", 4);
        sd_bus_message_append_array(call, 'y', "d", 2);
        sd_bus_message_append(call, "u", 1u);
        return;
    case Late::Disconnect:
        return;
    }
}

}  // namespace

Q_DECLARE_METATYPE(Late)

class TestFaultEndedConversation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.isRunning());
        g_server = &m_server;
        QCOMPARE(DdeInitializeA(&m_server.instance, OnServer, 0, 0), DMLERR_NO_ERROR);
        HSZ service = DdeCreateStringHandleA(m_server.instance, "EndedService", CP_WINANSI);
        QVERIFY(DdeNameService(m_server.instance, service, nullptr, DNS_REGISTER) != nullptr);
        DdeFreeStringHandle(m_server.instance, service);
    }

    void cleanupTestCase() { DdeUninitialize(m_server.instance); }

    void callAfterTheEndIsRefused_data()
    {
        QTest::addColumn<Late>("late");
        QTest::newRow("an execute after the end") << Late::Execute;
        QTest::newRow("a request after the end") << Late::Request;
        QTest::newRow("a poke after the end") << Late::Poke;
        QTest::newRow("a disconnect after the end") << Late::Disconnect;
        QTest::newRow("an execute held behind the running call") << Late::HeldExecute;
    }

    void callAfterTheEndIsRefused()
    {
        QFETCH(Late, late);
        const bool held = late == Late::HeldExecute;
        std::atomic<bool> connected = false, ended = false, answered = false;
        m_server.seen.clear();
        m_server.inFirst = false;
        // The running call returns once the server has handled the end (held), or once the
        // late call has been answered: at once when it is refused, never while it is held.
        m_server.until = held ? &ended : &answered;
        QByteArray first, lateAnswer;
        std::thread client([&] {
            HostilePeer peer;
            QByteArray path;
            peer.call(
                kBusName, kTopicPath, "org.velmo.Dde.Topic", "Connect",
                [](sd_bus_message* call) {
                    sd_bus_message_append(call, "uuiuu", 0u, 0u, 1004, 0u, 0u);
                },
                &path);
            const std::uint64_t firstCall =
                peer.send(kBusName, path, kConversationInterface, "Execute", AppendCommand);
            const std::uint64_t heldCall =
                held ? peer.send(kBusName, path, kConversationInterface, "Execute", AppendCommand)
                     : 0;
            // Answered once the server has handled (held) what came before.
            connected = !path.isEmpty() && peer.ping(kBusName);
            const auto giveUp =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
            while (connected && !m_server.inFirst && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            peer.send(kBusName, path, kConversationInterface, "Disconnect", nullptr, false);
            ended = peer.ping(kBusName);
            if (!held)
                lateAnswer =
                    peer.call(kBusName, path, kConversationInterface, MemberOf(late),
                              [late](sd_bus_message* call) { AppendArgumentsOf(late, call); });
            answered = true;
            first = peer.answerOf(firstCall);
            if (held)
                lateAnswer = peer.answerOf(heldCall);
        });
        const bool ready = QTest::qWaitFor([&] { return connected.load(); }, kWaitMs);
        if (ready)
            DdeEnableCallback(m_server.instance, nullptr, EC_ENABLEALL);
        const bool done = QTest::qWaitFor([&] { return answered.load(); }, kWaitMs);
        // The client's last answers come once the running call has returned.
        client.join();
        QVERIFY(ready && done);
        QCOMPARE(first, QByteArray());
        QCOMPARE(lateAnswer, kUnknownObject);
        // The end is told once the running call has returned, from the event loop.
        QVERIFY(QTest::qWaitFor([&] { return m_server.seen.contains(XTYP_DISCONNECT); }, kWaitMs));
        QCOMPARE(m_server.seen, QList<UINT>({XTYP_DISCONNECT}));
    }

private:
    PrivateBus m_bus;
    Server m_server;
};

QTEST_GUILESS_MAIN(TestFaultEndedConversation)
#include "tst_fault_ended_conversation.moc"
