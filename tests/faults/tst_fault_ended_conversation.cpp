// A client ends its conversation while the server holds its calls (the conversation disabled):
// each held call is refused at the end, and each call after the end; the callback is given none.

#include <QList>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "hostile_peer.h"
#include "private_session.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kBusName[] = "org.velmo.Dde.Service.endedservice";
constexpr char kTopicPath[] = "/org/velmo/Dde/Topic/topic";
constexpr char kConversationInterface[] = "org.velmo.Dde.Conversation";
const QByteArray kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";

// What the client sends besides its Disconnect.
enum class Late { Execute, Request, Poke, Disconnect };

struct Server {
    DWORD instance = 0;
    QList<UINT> seen;  // what the callback is given once the conversation is made
};
Server* g_server = nullptr;

HDDEDATA OnServer(UINT type, UINT, HCONV conversation, HSZ, HSZ item, HDDEDATA, ULONG_PTR,
                  ULONG_PTR)
{
    Server& server = *g_server;
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(1);
    case XTYP_CONNECT_CONFIRM:
        // Its calls are held from now on.
        DdeEnableCallback(server.instance, conversation, EC_DISABLE);
        return nullptr;
    }
    server.seen.append(type);
    switch (type) {
    case XTYP_EXECUTE:
    case XTYP_POKE:
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    case XTYP_REQUEST:
        return DdeCreateDataHandle(server.instance, reinterpret_cast<const BYTE*>("x"), 2, 0, item,
                                   CF_TEXT, 0);
    }
    return nullptr;
}

void AppendContext(sd_bus_message* call)
{
    sd_bus_message_append(call, "uuiuu", 0u, 0u, 1004, 0u, 0u);
}

const char* MemberOf(Late late)
{
    switch (late) {
    case Late::Execute:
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
        sd_bus_message_append_array(call, 'y', "c", 2);
        sd_bus_message_append(call, "u", 1u);
        return;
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
        m_loop.emplace(m_server.instance);
        HSZ service = DdeCreateStringHandleA(m_server.instance, "EndedService", CP_WINANSI);
        QVERIFY(DdeNameService(m_server.instance, service, nullptr, DNS_REGISTER) != nullptr);
        DdeFreeStringHandle(m_server.instance, service);
    }

    void cleanupTestCase()
    {
        m_loop.reset();
        DdeUninitialize(m_server.instance);
    }

    void callOnAnEndedConversationIsRefused_data()
    {
        QTest::addColumn<Late>("late");
        QTest::addColumn<bool>("held");
        QTest::newRow("an execute held before the end") << Late::Execute << true;
        QTest::newRow("a request held before the end") << Late::Request << true;
        QTest::newRow("a poke held before the end") << Late::Poke << true;
        QTest::newRow("an execute after the end") << Late::Execute << false;
        QTest::newRow("a request after the end") << Late::Request << false;
        QTest::newRow("a poke after the end") << Late::Poke << false;
        QTest::newRow("a disconnect after the end") << Late::Disconnect << false;
    }

    void callOnAnEndedConversationIsRefused()
    {
        QFETCH(Late, late);
        QFETCH(bool, held);
        m_server.seen.clear();
        std::atomic<bool> done = false;
        QByteArray path, answer;
        std::thread client([&] {
            HostilePeer peer;
            peer.call(kBusName, kTopicPath, "org.velmo.Dde.Topic", "Connect", AppendContext, &path);
            const auto arguments = [late](sd_bus_message* call) { AppendArgumentsOf(late, call); };
            // A ping is answered once the server has handled, or held, what came before it.
            std::uint64_t heldCall = 0;
            if (held && peer.ping(kBusName))
                heldCall =
                    peer.send(kBusName, path, kConversationInterface, MemberOf(late), arguments);
            peer.ping(kBusName);
            peer.send(kBusName, path, kConversationInterface, "Disconnect", nullptr, false);
            peer.ping(kBusName);
            answer =
                held ? peer.answerOf(heldCall)
                     : peer.call(kBusName, path, kConversationInterface, MemberOf(late), arguments);
            done = true;
        });
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, kWaitMs);
        client.join();
        QVERIFY(answered && !path.isEmpty());
        QCOMPARE(answer, kUnknownObject);
        QVERIFY(QTest::qWaitFor([&] { return m_server.seen.contains(XTYP_DISCONNECT); }, kWaitMs));
        QCOMPARE(m_server.seen, QList<UINT>({XTYP_DISCONNECT}));
    }

private:
    PrivateBus m_bus;
    Server m_server;
    std::optional<DdeQtLoop> m_loop;
};

QTEST_GUILESS_MAIN(TestFaultEndedConversation)
#include "tst_fault_ended_conversation.moc"
