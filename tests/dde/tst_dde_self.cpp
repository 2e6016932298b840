// An instance in conversation with its own service: both sides are its own, its transactions
// reach its server side without the bus, and CBF_FAIL_SELFCONNECTIONS refuses the connect.

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QTest>

#include "dde/ddeml.h"
#include "private_session.h"

namespace {

// A guard against a stall, never a measure: every wait ends at once when the library is right.
constexpr int kStallMs = 20000;
constexpr DWORD kTimeoutMs = 20000;

HDDEDATA Answer(UINT status)
{
    return reinterpret_cast<HDDEDATA>(static_cast<std::uintptr_t>(status));
}

QByteArray BytesOf(HDDEDATA data)
{
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    const QByteArray copy(reinterpret_cast<const char*>(bytes), qsizetype(size));
    DdeUnaccessData(data);
    return copy;
}

UINT StatusOf(HCONV conversation)
{
    CONVINFO info{};
    info.cb = sizeof info;
    return DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0 ? info.wStatus : 0;
}

// Service "Self", serving topic "T" to anyone, itself included: it notes what reaches either of
// its sides. With m_executeInside set, the completion of an asynchronous transaction makes a
// synchronous execute from inside its callback.
struct Party {
    static inline DWORD m_instance = 0;
    static inline std::vector<ULONG_PTR> m_connectSelf;  // dwData2 of each XTYP_CONNECT
    static inline std::vector<ULONG_PTR> m_confirmSelf;  // and of each XTYP_CONNECT_CONFIRM
    static inline HCONV m_serverSide = nullptr;
    static inline QList<QByteArray> m_executed;
    static inline QList<QByteArray> m_poked;
    static inline QList<HCONV> m_disconnected;
    // dwData2 of each XTYP_DISCONNECT, and whether DdeQueryConvInfo said ST_ISSELF there.
    static inline std::vector<ULONG_PTR> m_disconnectSelf;
    static inline QList<bool> m_disconnectStatusSelf;
    static inline QList<ULONG_PTR> m_completed;  // transaction ids
    static inline bool m_executeInside = false;
    static inline DWORD m_insideResult = 0;

    static void reset()
    {
        m_connectSelf.clear();
        m_confirmSelf.clear();
        m_serverSide = nullptr;
        m_executed.clear();
        m_poked.clear();
        m_disconnected.clear();
        m_disconnectSelf.clear();
        m_disconnectStatusSelf.clear();
        m_completed.clear();
        m_executeInside = false;
        m_insideResult = 0;
    }

    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ, HSZ item,
                             HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
    {
        switch (type) {
        case XTYP_CONNECT:
            m_connectSelf.push_back(data2);
            return Answer(1);
        case XTYP_CONNECT_CONFIRM:
            m_confirmSelf.push_back(data2);
            m_serverSide = conversation;
            return nullptr;
        case XTYP_EXECUTE:
            m_executed.append(BytesOf(data));
            return Answer(DDE_FACK);
        case XTYP_POKE:
            m_poked.append(BytesOf(data));
            return Answer(DDE_FACK);
        case XTYP_REQUEST: {
            static const char kAnswer[] = "answer";
            return DdeCreateDataHandle(m_instance, (LPBYTE)kAnswer, sizeof kAnswer, 0, item, format,
                                       0);
        }
        case XTYP_XACT_COMPLETE:
            m_completed.append(data1);
            if (m_executeInside)
                DdeClientTransaction((LPBYTE) "inside", 7, conversation, nullptr, CF_TEXT,
                                     XTYP_EXECUTE, kTimeoutMs, &m_insideResult);
            return nullptr;
        case XTYP_DISCONNECT:
            m_disconnected.append(conversation);
            m_disconnectSelf.push_back(data2);
            m_disconnectStatusSelf.append((StatusOf(conversation) & ST_ISSELF) != 0);
            return nullptr;
        }
        return nullptr;
    }
};

// One instance of Party's, registered as "Self".
class SelfServer {
public:
    explicit SelfServer(DWORD command = 0)
    {
        DWORD instance = 0;
        if (DdeInitializeA(&instance, Party::callback, command, 0) != DMLERR_NO_ERROR)
            return;
        Party::m_instance = instance;
        m_service = DdeCreateStringHandleA(instance, "Self", CP_WINANSI);
        m_topic = DdeCreateStringHandleA(instance, "T", CP_WINANSI);
        m_up = DdeNameService(instance, m_service, nullptr, DNS_REGISTER) != nullptr;
    }
    ~SelfServer()
    {
        if (Party::m_instance != 0)
            DdeUninitialize(Party::m_instance);
        Party::m_instance = 0;
    }
    SelfServer(const SelfServer&) = delete;
    SelfServer& operator=(const SelfServer&) = delete;

    bool isUp() const { return m_up; }
    DWORD instance() const { return Party::m_instance; }
    HCONV connect() const { return DdeConnect(instance(), m_service, m_topic, nullptr); }
    HSZ topic() const { return m_topic; }
    // Serves the instance from a plain poll() until done holds, or the guard passes.
    template<typename Done> bool serveUntil(Done done) const
    {
        QElapsedTimer guard;
        guard.start();
        pollfd fd{DdeGetEventFd(instance()), POLLIN, 0};
        while (!done() && guard.elapsed() < kStallMs) {
            if (poll(&fd, 1, 100) > 0)
                DdeDispatchEvents(instance());
        }
        return done();
    }

private:
    HSZ m_service = nullptr;
    HSZ m_topic = nullptr;
    bool m_up = false;
};

}  // namespace

class TestDdeSelf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bus.isRunning()); }
    void init() { Party::reset(); }

    // The connect reaches the instance's own server side, which knows it for a self-connect, and
    // the synchronous transactions reach its callback directly, each answered.
    void transactionsReachItsOwnServer()
    {
        const SelfServer party;
        QVERIFY(party.isUp());
        const HCONV client = party.connect();
        QVERIFY(client != nullptr);
        QCOMPARE(Party::m_connectSelf, std::vector<ULONG_PTR>{1});
        QCOMPARE(Party::m_confirmSelf, std::vector<ULONG_PTR>{1});
        QVERIFY(Party::m_serverSide != nullptr && Party::m_serverSide != client);
        QVERIFY(StatusOf(client) & ST_ISSELF);
        QVERIFY(StatusOf(client) & ST_CLIENT);
        QVERIFY(StatusOf(Party::m_serverSide) & ST_ISSELF);
        QVERIFY(!(StatusOf(Party::m_serverSide) & ST_CLIENT));

        DWORD result = 0;
        QVERIFY(DdeClientTransaction((LPBYTE) "run", 4, client, nullptr, CF_TEXT, XTYP_EXECUTE,
                                     kTimeoutMs, &result)
                != nullptr);
        QCOMPARE(result, DWORD(DDE_FACK));
        QCOMPARE(Party::m_executed, QList<QByteArray>{QByteArray("run", 4)});

        HSZ item = DdeCreateStringHandleA(party.instance(), "I", CP_WINANSI);
        HDDEDATA data = DdeClientTransaction(nullptr, 0, client, item, CF_TEXT, XTYP_REQUEST,
                                             kTimeoutMs, &result);
        QVERIFY(data != nullptr);
        QCOMPARE(BytesOf(data), QByteArray("answer", 7));
        DdeFreeDataHandle(data);
        QVERIFY(DdeClientTransaction((LPBYTE) "put", 4, client, item, CF_TEXT, XTYP_POKE,
                                     kTimeoutMs, &result)
                != nullptr);
        QCOMPARE(result, DWORD(DDE_FACK));
        QCOMPARE(Party::m_poked, QList<QByteArray>{QByteArray("put", 4)});
        DdeFreeStringHandle(party.instance(), item);
    }

    // Either side's DdeDisconnect tells the other side alone.
    void eitherSideEndsIt_data()
    {
        QTest::addColumn<bool>("fromClient");
        QTest::newRow("the client ends it") << true;
        QTest::newRow("the server ends it") << false;
    }
    void eitherSideEndsIt()
    {
        QFETCH(bool, fromClient);
        const SelfServer party;
        QVERIFY(party.isUp());
        const HCONV client = party.connect();
        QVERIFY(client != nullptr && Party::m_serverSide != nullptr);
        const HCONV server = Party::m_serverSide;
        QVERIFY(DdeDisconnect(fromClient ? client : server));
        QVERIFY(party.serveUntil([] { return !Party::m_disconnected.isEmpty(); }));
        QCOMPARE(Party::m_disconnected, QList<HCONV>{fromClient ? server : client});
        QCOMPARE(Party::m_disconnectSelf, std::vector<ULONG_PTR>{1});
        QCOMPARE(Party::m_disconnectStatusSelf, QList<bool>{true});
        DWORD result = 0;
        QVERIFY(DdeClientTransaction((LPBYTE) "late", 5, client, nullptr, CF_TEXT, XTYP_EXECUTE,
                                     kTimeoutMs, &result)
                == nullptr);
        QVERIFY(Party::m_executed.isEmpty());
    }

    // An asynchronous execute completes through the instance's own loop, not inside its call;
    // a synchronous one made from inside that completion reaches the server side at once.
    void asynchronousCompletesThroughItsLoop()
    {
        const SelfServer party;
        QVERIFY(party.isUp());
        const HCONV client = party.connect();
        QVERIFY(client != nullptr);
        Party::m_executeInside = true;
        DWORD id = 0;
        QVERIFY(DdeClientTransaction((LPBYTE) "later", 6, client, nullptr, CF_TEXT, XTYP_EXECUTE,
                                     TIMEOUT_ASYNC, &id)
                != nullptr);
        QVERIFY(id != 0);
        QVERIFY(Party::m_completed.isEmpty());
        QVERIFY(party.serveUntil([] { return !Party::m_completed.isEmpty(); }));
        QCOMPARE(Party::m_completed, QList<ULONG_PTR>{id});
        QCOMPARE(Party::m_executed,
                 (QList<QByteArray>{QByteArray("later", 6), QByteArray("inside", 7)}));
        QCOMPARE(Party::m_insideResult, DWORD(DDE_FACK));
    }

    // CBF_FAIL_SELFCONNECTIONS refuses the instance's own connect before its callback sees it,
    // and only that one: another instance still connects.
    void failSelfConnections()
    {
        const SelfServer party(CBF_FAIL_SELFCONNECTIONS);
        QVERIFY(party.isUp());
        QVERIFY(party.connect() == nullptr);
        QCOMPARE(DdeGetLastError(party.instance()), UINT(DMLERR_NO_CONV_ESTABLISHED));
        QVERIFY(Party::m_connectSelf.empty());

        // The other instance is its own thread's, which the party's loop here serves.
        std::atomic<bool> done = false;
        bool connected = false;
        std::thread connecting([&] {
            DWORD instance = 0;
            if (DdeInitializeA(&instance, Party::callback, APPCMD_CLIENTONLY, 0)
                == DMLERR_NO_ERROR) {
                HSZ service = DdeCreateStringHandleA(instance, "Self", CP_WINANSI);
                HSZ topic = DdeCreateStringHandleA(instance, "T", CP_WINANSI);
                connected = DdeConnect(instance, service, topic, nullptr) != nullptr;
                DdeUninitialize(instance);
            }
            done = true;
        });
        const bool served = party.serveUntil([&] { return done.load(); });
        connecting.join();
        QVERIFY(served);
        QVERIFY(connected);
        QCOMPARE(Party::m_connectSelf, std::vector<ULONG_PTR>{0});
    }

private:
    PrivateBus m_bus;
};

QTEST_GUILESS_MAIN(TestDdeSelf)
#include "tst_dde_self.moc"
