// What is thrown stays inside the library: a server callback of the program's that throws is
// taken to have answered null, and a client whose table of data handles is full fails its request
// with DMLERR_MEMORY_ERROR; both instances go on working after. Two instances of the test
// process, on a private session bus.

#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QTest>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "private_session.h"

namespace {

constexpr char kService[] = "Guard";
constexpr char kFullService[] = "Full";
constexpr char kTopic[] = "Throws";
constexpr char kItem[] = "value";
constexpr BYTE kCommand[] = "ok";
constexpr BYTE kValue[] = "42";
constexpr DWORD kTimeoutMs = 5000;
// Objects of one kind in one instance (kObjectSlotBits of dde/core/dde_bounds.h).
constexpr int kMostObjects = 1 << 20;

enum class Throw { Nothing, RuntimeError, BadAlloc, NotAnException };

// The transaction type whose callback throws, and what it throws.
UINT g_throwOn = 0;
Throw g_throw = Throw::Nothing;
DWORD g_serverInstance = 0;

void ThrowAsTold(UINT type)
{
    if (type != g_throwOn)
        return;
    switch (g_throw) {
    case Throw::Nothing:
        return;
    case Throw::RuntimeError:
        throw std::runtime_error("the program's own fault");
    case Throw::BadAlloc:
        throw std::bad_alloc();
    case Throw::NotAnException:
        throw 42;
    }
}

// Accepts its topic, acknowledges an execute, answers a request with kValue.
HDDEDATA ServerCallback(UINT type, UINT format, HCONV, HSZ, HSZ hsz2, HDDEDATA, ULONG_PTR,
                        ULONG_PTR)
{
    ThrowAsTold(type);
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(1));
    case XTYP_EXECUTE:
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    case XTYP_REQUEST:
        return DdeCreateDataHandle(g_serverInstance, kValue, sizeof kValue, 0, hsz2, format, 0);
    default:
        return nullptr;
    }
}

HDDEDATA Ignore(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

// One instance with its names of the service, topic and item.
class Party {
public:
    Party(PFNCALLBACK callback, DWORD command, const char* service = kService)
    {
        DdeInitializeA(&m_instance, callback, command, 0);
        m_loop.emplace(m_instance);
        m_service = DdeCreateStringHandleA(m_instance, service, CP_WINANSI);
        m_topic = DdeCreateStringHandleA(m_instance, kTopic, CP_WINANSI);
        m_item = DdeCreateStringHandleA(m_instance, kItem, CP_WINANSI);
    }
    ~Party()
    {
        m_loop.reset();
        DdeUninitialize(m_instance);
    }
    Party(const Party&) = delete;
    Party& operator=(const Party&) = delete;

    DWORD instance() const { return m_instance; }
    HSZ service() const { return m_service; }
    HSZ item() const { return m_item; }
    HCONV connect() const { return DdeConnect(m_instance, m_service, m_topic, nullptr); }

private:
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
    HSZ m_service = nullptr;
    HSZ m_topic = nullptr;
    HSZ m_item = nullptr;
};

HDDEDATA Execute(HCONV conversation, DWORD* result)
{
    return DdeClientTransaction(const_cast<BYTE*>(kCommand), sizeof kCommand, conversation, nullptr,
                                CF_TEXT, XTYP_EXECUTE, kTimeoutMs, result);
}

// Data handles of the instance's, until it refuses one; they are freed with the instance.
std::vector<HDDEDATA> FillDataHandles(DWORD instance)
{
    std::vector<HDDEDATA> held;
    held.reserve(kMostObjects);
    while (held.size() < std::size_t(kMostObjects)) {
        HDDEDATA made =
            DdeCreateDataHandle(instance, nullptr, 0, 0, nullptr, CF_TEXT, HDATA_APPOWNED);
        if (made == nullptr)
            break;
        held.push_back(made);
    }
    return held;
}

HDDEDATA Request(HCONV conversation, HSZ item)
{
    DWORD result = 0;
    return DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST, kTimeoutMs,
                                &result);
}

}  // namespace

Q_DECLARE_METATYPE(Throw)

class TestDdeGuard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isRunning());
        m_server = std::make_unique<Party>(ServerCallback, APPCLASS_STANDARD);
        g_serverInstance = m_server->instance();
        QVERIFY(DdeNameService(g_serverInstance, m_server->service(), nullptr, DNS_REGISTER));
    }
    void cleanupTestCase()
    {
        m_server.reset();
        m_bus.reset();
    }
    void cleanup() { g_throwOn = 0; }

    void callbackThatThrowsAnswersNull_data()
    {
        QTest::addColumn<UINT>("type");
        QTest::addColumn<Throw>("thrown");
        QTest::newRow("connect, an exception") << XTYP_CONNECT << Throw::RuntimeError;
        QTest::newRow("execute, an exception") << XTYP_EXECUTE << Throw::RuntimeError;
        QTest::newRow("execute, no exception at all") << XTYP_EXECUTE << Throw::NotAnException;
        QTest::newRow("request, out of memory") << XTYP_REQUEST << Throw::BadAlloc;
    }
    // Refused or not processed, as for a null answer, and told to the server; the next call of
    // the same kind, on the same conversation, reaches the callback and is answered.
    void callbackThatThrowsAnswersNull()
    {
        QFETCH(UINT, type);
        QFETCH(Throw, thrown);
        const Party client(Ignore, APPCMD_CLIENTONLY);
        const HCONV open = client.connect();
        QVERIFY(open != nullptr);
        const auto transact = [&](HCONV conversation) -> bool {
            DWORD result = 0;
            switch (type) {
            case XTYP_CONNECT:
                return client.connect() != nullptr;
            case XTYP_EXECUTE:
                return Execute(conversation, &result) != nullptr && result == DDE_FACK;
            default:
                return Request(conversation, client.item()) != nullptr;
            }
        };
        DdeGetLastError(g_serverInstance);
        g_throwOn = type;
        g_throw = thrown;
        QVERIFY(!transact(open));
        QCOMPARE(DdeGetLastError(client.instance()),
                 type == XTYP_CONNECT ? DMLERR_NO_CONV_ESTABLISHED : DMLERR_NOTPROCESSED);
        QCOMPARE(DdeGetLastError(g_serverInstance), DMLERR_NOTPROCESSED);
        g_throwOn = 0;
        QVERIFY(transact(open));
        QCOMPARE(DdeGetLastError(g_serverInstance), DMLERR_NO_ERROR);
    }

    // A request's answer needs a data handle of the client's: with its table full, the request
    // fails with DMLERR_MEMORY_ERROR, the conversation stays, and once a handle is freed the same
    // request is answered.
    void requestBeyondTheBoundFails()
    {
        const Party client(Ignore, APPCMD_CLIENTONLY);
        const HCONV conversation = client.connect();
        QVERIFY(conversation != nullptr);
        const std::vector<HDDEDATA> held = FillDataHandles(client.instance());
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_MEMORY_ERROR);
        QVERIFY(Request(conversation, client.item()) == nullptr);
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_MEMORY_ERROR);
        DWORD result = 0;
        QVERIFY(Execute(conversation, &result) != nullptr);
        QVERIFY(DdeFreeDataHandle(held.back()));
        HDDEDATA answer = Request(conversation, client.item());
        QVERIFY(answer != nullptr);
        QCOMPARE(DdeGetData(answer, nullptr, 0, 0), DWORD(sizeof kValue));
        QVERIFY(DdeFreeDataHandle(answer));
    }

    // An execute's command needs a data handle of the server's: with its table full, the execute
    // is answered at once with DMLERR_MEMORY_ERROR, and once a handle is freed the server
    // acknowledges the next one on the same conversation.
    void executeBeyondTheServersBoundFails()
    {
        const Party server(ServerCallback, APPCLASS_STANDARD, kFullService);
        QVERIFY(DdeNameService(server.instance(), server.service(), nullptr, DNS_REGISTER));
        const Party client(Ignore, APPCMD_CLIENTONLY, kFullService);
        const HCONV conversation = client.connect();
        QVERIFY(conversation != nullptr);
        const std::vector<HDDEDATA> held = FillDataHandles(server.instance());
        QCOMPARE(DdeGetLastError(server.instance()), DMLERR_MEMORY_ERROR);
        DWORD result = 0;
        QVERIFY(Execute(conversation, &result) == nullptr);
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_MEMORY_ERROR);
        QVERIFY(DdeFreeDataHandle(held.back()));
        QVERIFY(Execute(conversation, &result) != nullptr);
        QCOMPARE(result, DDE_FACK);
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<Party> m_server;
};

QTEST_GUILESS_MAIN(TestDdeGuard)
#include "tst_dde_guard.moc"
