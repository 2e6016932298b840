// A bus that bounds each connection's match rules below what a server's partners need: the
// partner whose watch the bus refuses has its conversation ended on both sides, and the server
// keeps its connection, its name and its other conversations. sd-bus's own install callback
// closed the whole connection, and the server lost its name for good.

#include <QList>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "hostile_peer.h"
#include "private_session.h"

namespace {

constexpr int kWaitMs = 20000;
// The server's own rule (its registrations' watch) and two partners' fit; the third's does not.
constexpr int kMaxMatchRules = 3;
constexpr int kPartners = 3;
constexpr char kBusName[] = "org.velmo.Dde.Service.boundservice";
constexpr char kTopicPath[] = "/org/velmo/Dde/Topic/topic";

int g_disconnects = 0;

HDDEDATA OnServer(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return reinterpret_cast<HDDEDATA>(1);
    if (type == XTYP_DISCONNECT)
        ++g_disconnects;
    return type == XTYP_EXECUTE ? reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK)) : nullptr;
}

void AppendContext(sd_bus_message* call)
{
    sd_bus_message_append(call, "uuiuu", 0u, 0u, 1004, 0u, 0u);
}

void AppendCommand(sd_bus_message* call)
{
    sd_bus_message_append_array(call, 'y', "c", 2);
    sd_bus_message_append(call, "u", 1u);
}

}  // namespace

class TestFaultMatchBound : public QObject {
    Q_OBJECT

private slots:
    void refusedWatchEndsOnlyItsConversation()
    {
        QVERIFY(m_bus.isRunning());
        DWORD server = 0;
        QCOMPARE(DdeInitializeA(&server, OnServer, 0, 0), DMLERR_NO_ERROR);
        const DdeQtLoop loop(server);
        HSZ service = DdeCreateStringHandleA(server, "BoundService", CP_WINANSI);
        QVERIFY(DdeNameService(server, service, nullptr, DNS_REGISTER) != nullptr);

        std::atomic<bool> connected = false, ended = false, done = false;
        QList<QByteArray> answers;
        QByteArray owner;
        // Here, so that none leaves before the server's ends are counted.
        std::vector<std::unique_ptr<HostilePeer>> peers;
        for (int i = 0; i < kPartners; ++i)
            peers.push_back(std::make_unique<HostilePeer>());
        std::thread partners([&] {
            QList<QByteArray> paths;
            for (int i = 0; i < kPartners; ++i) {
                QByteArray path;
                peers[std::size_t(i)]->call(kBusName, kTopicPath, "org.velmo.Dde.Topic", "Connect",
                                            AppendContext, &path);
                paths.append(path);
            }
            connected = true;
            while (!ended)
                std::this_thread::yield();
            for (int i = 0; i < kPartners; ++i)
                answers.append(peers[std::size_t(i)]->call(
                    kBusName, paths[i], "org.velmo.Dde.Conversation", "Execute", AppendCommand));
            owner = peers.front()->ownerOf(kBusName);
            done = true;
        });
        // The last partner's watch is refused after its conversation was made.
        const bool refused =
            QTest::qWaitFor([&] { return connected && g_disconnects > 0; }, kWaitMs);
        ended = true;
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, kWaitMs);
        partners.join();
        QVERIFY(refused && answered);
        QCOMPARE(g_disconnects, 1);
        QCOMPARE(answers, QList<QByteArray>({"", "", "org.freedesktop.DBus.Error.UnknownObject"}));
        QVERIFY(!owner.isEmpty());
        DdeFreeStringHandle(server, service);
        DdeUninitialize(server);
    }

private:
    PrivateBus m_bus{kMaxMatchRules};
};

QTEST_GUILESS_MAIN(TestFaultMatchBound)
#include "tst_fault_match_bound.moc"
