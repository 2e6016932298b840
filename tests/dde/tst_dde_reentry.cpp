// A server's callback is never entered again for a conversation whose callback still runs: a
// transaction that arrives meanwhile (while the callback waits in a synchronous transaction of its
// own, and the library serves the thread's buses) is held, and delivered after it returns, in
// order. What such a callback ends lasts until it returns. Two instances of the test process, on a
// private session bus: the server, and a party that is its client on one conversation and its
// server on another.

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QTest>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "dde_test_parties.h"
#include "private_session.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr DWORD kTimeoutMs = 5000;

HDDEDATA Answer(ULONG_PTR value)
{
    return reinterpret_cast<HDDEDATA>(value);
}

HSZ Name(DWORD instance, const char* text)
{
    return DdeCreateStringHandleA(instance, text, CP_WINANSI);
}

// What the server saw, and how deep its callbacks ran per conversation.
struct ServerState {
    DWORD instance = 0;
    HCONV back = nullptr;    // its own client conversation, with the party
    UINT arriving = 0;       // the party's transactions sent from inside the advise request
    QList<QByteArray> seen;  // the data of each transaction, in the order of delivery
    std::map<HCONV, int> depth;
    int deepest = 0;
    bool backCallAnswered = false;
    bool endOnAdviseRequest = false;  // DdeDisconnect of the advised conversation, and no more
} g_server;

struct PartyState {
    DWORD instance = 0;
    HCONV toServer = nullptr;
    HSZ item = nullptr;
    int completions = 0;
    int acknowledged = 0;
    int disconnects = 0;
    int adviseData = 0;
} g_party;

// The party's asynchronous transaction of this type on its conversation with the server, or
// its end of the conversation for XTYP_DISCONNECT.
void SendFromParty(UINT type, const char* text)
{
    if (type == XTYP_DISCONNECT) {
        DdeDisconnect(std::exchange(g_party.toServer, nullptr));
        return;
    }
    const QByteArray bytes(text, int(qstrlen(text)) + 1);
    BYTE* data =
        type == XTYP_REQUEST ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    const DWORD size = type == XTYP_REQUEST ? 0 : DWORD(bytes.size());
    HSZ item = type == XTYP_EXECUTE ? nullptr : g_party.item;
    DWORD id = 0;
    DdeClientTransaction(data, size, g_party.toServer, item, CF_TEXT, type, TIMEOUT_ASYNC, &id);
}

class Depth {
public:
    explicit Depth(HCONV conversation) : m_conversation(conversation)
    {
        g_server.deepest = std::max(g_server.deepest, ++g_server.depth[conversation]);
    }
    ~Depth() { --g_server.depth[m_conversation]; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

private:
    HCONV m_conversation;
};

HDDEDATA ServerCallback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data, ULONG_PTR,
                        ULONG_PTR)
{
    switch (type) {
    case XTYP_CONNECT:
    case XTYP_ADVSTART:
        return Answer(1);
    case XTYP_ADVREQ: {
        const Depth depth(conversation);
        g_server.seen.append("advise request");
        if (g_server.endOnAdviseRequest) {
            DdeDisconnect(conversation);
            BYTE ended[] = "ended";
            return DdeCreateDataHandle(g_server.instance, ended, sizeof ended, 0, nullptr, CF_TEXT,
                                       0);
        }
        // Two transactions of the party are on their way to this conversation; the server's own
        // call to the party is answered after them, so they arrive while it waits.
        SendFromParty(g_server.arriving, "first");
        if (g_server.arriving != XTYP_DISCONNECT)
            SendFromParty(g_server.arriving, "second");
        BYTE command[] = "back";
        DWORD status = 0;
        g_server.backCallAnswered =
            DdeClientTransaction(command, sizeof command, g_server.back, nullptr, CF_TEXT,
                                 XTYP_EXECUTE, kTimeoutMs, &status)
            != nullptr;
        g_server.seen.append("advise request returns");
        return DdeCreateDataHandle(g_server.instance, command, sizeof command, 0, nullptr, CF_TEXT,
                                   0);
    }
    case XTYP_EXECUTE:
    case XTYP_POKE: {
        const Depth depth(conversation);
        g_server.seen.append(QByteArray(BytesOf(data).constData()));
        return Answer(DDE_FACK);
    }
    case XTYP_DISCONNECT: {
        const Depth depth(conversation);
        g_server.seen.append("disconnect");
        return nullptr;
    }
    case XTYP_REQUEST: {
        const Depth depth(conversation);
        g_server.seen.append("request");
        BYTE answer[] = "answer";
        return DdeCreateDataHandle(g_server.instance, answer, sizeof answer, 0, nullptr, CF_TEXT,
                                   0);
    }
    default:
        return nullptr;
    }
}

HDDEDATA PartyCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    switch (type) {
    case XTYP_CONNECT:
        return Answer(1);
    case XTYP_EXECUTE:
        return Answer(DDE_FACK);
    case XTYP_XACT_COMPLETE:
        ++g_party.completions;
        g_party.acknowledged += data != nullptr;
        return nullptr;
    case XTYP_DISCONNECT:
        ++g_party.disconnects;
        return nullptr;
    case XTYP_ADVDATA:
        ++g_party.adviseData;
        return Answer(DDE_FACK);
    default:
        return nullptr;
    }
}

}  // namespace

class TestDdeReentry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isRunning());
    }

    void init()
    {
        g_server = {};
        g_party = {};
        QCOMPARE(DdeInitializeA(&g_server.instance, ServerCallback, 0, 0), DMLERR_NO_ERROR);
        QCOMPARE(DdeInitializeA(&g_party.instance, PartyCallback, 0, 0), DMLERR_NO_ERROR);
        m_serverLoop.emplace(g_server.instance);
        m_partyLoop.emplace(g_party.instance);
        QVERIFY(DdeNameService(g_server.instance, Name(g_server.instance, "Reentry"), nullptr,
                               DNS_REGISTER));
        QVERIFY(DdeNameService(g_party.instance, Name(g_party.instance, "Party"), nullptr,
                               DNS_REGISTER));
        g_party.toServer = DdeConnect(g_party.instance, Name(g_party.instance, "Reentry"),
                                      Name(g_party.instance, "Calls"), nullptr);
        QVERIFY(g_party.toServer != nullptr);
        g_server.back = DdeConnect(g_server.instance, Name(g_server.instance, "Party"),
                                   Name(g_server.instance, "Back"), nullptr);
        QVERIFY(g_server.back != nullptr);
        g_party.item = Name(g_party.instance, "Item");
        QVERIFY(DdeClientTransaction(nullptr, 0, g_party.toServer, g_party.item, CF_TEXT,
                                     XTYP_ADVSTART, kTimeoutMs, nullptr));
    }
    void cleanup()
    {
        m_partyLoop.reset();
        m_serverLoop.reset();
        DdeUninitialize(g_party.instance);
        DdeUninitialize(g_server.instance);
    }

    void heldUntilTheCallbackReturns_data()
    {
        QTest::addColumn<UINT>("arriving");
        QTest::addColumn<QList<QByteArray>>("delivered");
        QTest::addColumn<int>("completions");
        const QList<QByteArray> ahead = {"advise request", "advise request returns"};
        QTest::newRow("executes") << XTYP_EXECUTE << (ahead + QList<QByteArray>{"first", "second"})
                                  << 2;
        QTest::newRow("pokes") << XTYP_POKE << (ahead + QList<QByteArray>{"first", "second"}) << 2;
        QTest::newRow("requests") << XTYP_REQUEST
                                  << (ahead + QList<QByteArray>{"request", "request"}) << 2;
        QTest::newRow("the client's end")
            << XTYP_DISCONNECT << (ahead + QList<QByteArray>{"disconnect"}) << 0;
    }
    void heldUntilTheCallbackReturns()
    {
        QFETCH(UINT, arriving);
        QFETCH(QList<QByteArray>, delivered);
        QFETCH(int, completions);
        g_server.arriving = arriving;
        QVERIFY(DdePostAdvise(g_server.instance, Name(g_server.instance, "Calls"),
                              Name(g_server.instance, "Item")));
        QVERIFY(g_server.backCallAnswered);
        QVERIFY(QTest::qWaitFor([&] { return g_server.seen.size() >= delivered.size(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return g_party.completions >= completions; }, kWaitMs));
        QCOMPARE(g_party.acknowledged, completions);
        QCOMPARE(g_server.seen, delivered);
        QCOMPARE(g_server.deepest, 1);
    }

    // The post goes on after the callback has ended the conversation it was called for (the post
    // comes from outside any dispatch): the ended conversation's memory lasts until it returns,
    // and it sends nothing more.
    void endedFromItsOwnAdviseRequest()
    {
        g_server.endOnAdviseRequest = true;
        QVERIFY(DdePostAdvise(g_server.instance, Name(g_server.instance, "Calls"),
                              Name(g_server.instance, "Item")));
        QCOMPARE(g_server.seen, QList<QByteArray>{"advise request"});
        QVERIFY(QTest::qWaitFor([] { return g_party.disconnects == 1; }, kWaitMs));
        // The party handles the server's call after anything that the server sent before it.
        DWORD status = 0;
        BYTE command[] = "after";
        QVERIFY(DdeClientTransaction(command, sizeof command, g_server.back, nullptr, CF_TEXT,
                                     XTYP_EXECUTE, kTimeoutMs, &status));
        QCOMPARE(g_party.adviseData, 0);
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::optional<DdeQtLoop> m_serverLoop;
    std::optional<DdeQtLoop> m_partyLoop;
};

QTEST_GUILESS_MAIN(TestDdeReentry)
#include "tst_dde_reentry.moc"
