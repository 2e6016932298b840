// Handles of the DDE library against a private session bus: a freed handle stays refused after
// its slot has been reused, as do a forged value and another instance's handle; and the table
// behind them.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include <QTest>

#include "dde/adapters/ddeml_qt.h"
#include "dde/core/handle_table.h"
#include "dde/ddeml.h"
#include "dde_connect_parties.h"
#include "private_session.h"

namespace {

// Hands the library handles it must refuse and checks that the refusal leaves a live handle beside
// them usable. One data-driven test covers four kinds of handle because Client turns each into an
// opaque pointer and picks the matching call in make(), release() and use(). The table tests work
// on dde::HandleTable directly, without the bus, taking handles apart and rebuilding them with
// other parts. The bus and the server are shared by the whole run and have to be up before the
// first Client connects.
enum class Kind { String, Data, Conversation, List };
// How the bad handle comes about: released and its slot taken again, a live one copied with
// another generation, or one that a second instance made.
enum class Misuse { StaleAfterReuse, Forged, Foreign };

constexpr char kService[] = "Handles";
constexpr char kTopic[] = "Kinds";
constexpr BYTE kCommand[] = "ok";
// Given as the length, this tells DdeClientTransaction that its data pointer is a data handle and
// not a run of bytes.
constexpr DWORD kDataIsHandle = 0xFFFFFFFF;
constexpr DWORD kTimeoutMs = 5000;

HDDEDATA Ignore(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

// A client instance with its own names of the server's service and topic and one conversation,
// through which a data handle is used.
class Client {
public:
    // The id that DdeInitializeA writes is needed by every later line, so it comes first. A
    // connect that fails leaves m_conversation null, so a test has to ask isUp() before it relies
    // on use().
    Client()
    {
        DdeInitializeA(&m_instance, Ignore, APPCMD_CLIENTONLY, 0);
        m_loop.emplace(m_instance);
        m_service = DdeCreateStringHandleA(m_instance, kService, CP_WINANSI);
        m_topic = DdeCreateStringHandleA(m_instance, kTopic, CP_WINANSI);
        m_conversation = DdeConnect(m_instance, m_service, m_topic, nullptr);
    }
    ~Client() { DdeUninitialize(m_instance); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool isUp() const { return m_conversation != nullptr; }
    DWORD instance() const { return m_instance; }

    // A new object of the kind, as an opaque value.
    void* make(Kind kind) const
    {
        switch (kind) {
        case Kind::String:
            return DdeCreateStringHandleA(m_instance, "an item", CP_WINANSI);
        case Kind::Data:
            // HDATA_APPOWNED keeps the handle the program's after a transaction has used it, so
            // use() does not consume it and release() can still free it.
            return DdeCreateDataHandle(m_instance, kCommand, sizeof kCommand, 0, nullptr, CF_TEXT,
                                       HDATA_APPOWNED);
        case Kind::Conversation:
            return DdeConnect(m_instance, m_service, m_topic, nullptr);
        case Kind::List:
            return DdeConnectList(m_instance, m_service, m_topic, nullptr, nullptr);
        }
        // Reached just for a value outside the enumerators, which the type of the argument does
        // not rule out.
        return nullptr;
    }

    // A string is freed by instance and handle, while the other three calls take the handle alone
    // and must find its instance from it.
    bool release(Kind kind, void* handle) const
    {
        switch (kind) {
        case Kind::String:
            return DdeFreeStringHandle(m_instance, static_cast<HSZ>(handle));
        case Kind::Data:
            return DdeFreeDataHandle(static_cast<HDDEDATA>(handle));
        case Kind::Conversation:
            return DdeDisconnect(static_cast<HCONV>(handle));
        case Kind::List:
            return DdeDisconnectList(static_cast<HCONVLIST>(handle));
        }
        return false;
    }

    // A call of this instance that takes the handle; true when it was accepted.
    bool use(Kind kind, void* handle) const
    {
        char text[32] = {};
        switch (kind) {
        case Kind::String:
            // The call returns the length of the name, 7 for "an item", and 0 when the handle is
            // refused.
            return DdeQueryStringA(m_instance, static_cast<HSZ>(handle), text, sizeof text,
                                   CP_WINANSI)
                   != 0;
        case Kind::Data:
            // True takes a full round trip: the execute is synchronous and returns non-null when
            // the server acknowledges it. This is the one kind that relies on m_conversation being
            // open.
            return DdeClientTransaction(static_cast<BYTE*>(handle), kDataIsHandle, m_conversation,
                                        nullptr, CF_TEXT, XTYP_EXECUTE, kTimeoutMs, nullptr)
                   != nullptr;
        case Kind::Conversation:
            return DdeEnableCallback(m_instance, static_cast<HCONV>(handle), EC_ENABLEALL);
        case Kind::List:
            // The handle goes in as the list to start from, where make() passes null for a new
            // one.
            return DdeConnectList(m_instance, m_service, m_topic, static_cast<HCONVLIST>(handle),
                                  nullptr)
                   != nullptr;
        }
        return false;
    }

private:
    // Has to be 0 before DdeInitializeA, which would take another value as the id of an instance
    // to reinitialise.
    DWORD m_instance = 0;
    // Optional because it is built from the instance id, which exists only once the constructor's
    // body has run DdeInitializeA.
    std::optional<DdeQtLoop> m_loop;
    HSZ m_service = nullptr;
    HSZ m_topic = nullptr;
    HCONV m_conversation = nullptr;
};

dde::HandleParts PartsOf(const void* handle)
{
    return dde::DecodeHandle(reinterpret_cast<std::uintptr_t>(handle));
}

// The live handle with its generation moved on: right instance, kind and slot, never handed out.
void* NextGenerationOf(void* handle)
{
    dde::HandleParts parts = PartsOf(handle);
    // A first handle of generation 1 becomes 2. The helper is used and not a plain + 1 because
    // generations wrap past 0.
    parts.generation = dde::NextGeneration(parts.generation);
    return reinterpret_cast<void*>(dde::EncodeHandle(parts));
}

struct Thing { };
// Declared and left undefined: it gives the table's handles a pointer type of their own, and a
// handle is a packed number, not an address to follow.
struct ThingTag;
using ThingHandle = ThingTag*;
using ThingTable = dde::HandleTable<Thing, ThingHandle>;
constexpr DWORD kTableInstance = 7;

// The inverse of PartsOf. It packs the parts without asking a table, so the result may name an
// object that does not exist.
ThingHandle Forge(dde::HandleParts parts)
{
    return reinterpret_cast<ThingHandle>(dde::EncodeHandle(parts));
}

}  // namespace

// Qt Test stores the columns as QVariant, which needs the enums known as metatypes. The macro has
// to stand at global scope, after the types and outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Misuse)

class TestDdeHandles : public QObject {
    Q_OBJECT
private slots:
    // The bus comes first because the server connects to it. The server offers the one service and
    // topic that each Client asks for.
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isRunning());
        m_server = std::make_unique<NamedServer>(0, kService, QList<QByteArray>{kTopic});
        QVERIFY(m_server->isUp());
    }
    // The reverse of the setup: the server goes while its bus still runs.
    void cleanupTestCase()
    {
        m_server.reset();
        m_bus.reset();
    }

    void misusedHandleIsRefused_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Misuse>("misuse");
        const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"string", Kind::String},
                     {"data", Kind::Data},
                     {"conversation", Kind::Conversation},
                     {"list", Kind::List}};
        for (const auto& each : kinds) {
            QTest::addRow("%s: freed, its slot reused", each.name)
                << each.kind << Misuse::StaleAfterReuse;
            QTest::addRow("%s: forged", each.name) << each.kind << Misuse::Forged;
            QTest::addRow("%s: another instance's", each.name) << each.kind << Misuse::Foreign;
        }
    }
    // Tries the bad handle first and the live one after it, in the same call. That the live one is
    // accepted shows that the refusal was about the handle and not about the other arguments.
    void misusedHandleIsRefused()
    {
        QFETCH(Kind, kind);
        QFETCH(Misuse, misuse);
        // Fresh instances: a freed slot is the only one free, and the next object takes it.
        const Client client;
        const Client other;
        QVERIFY(client.isUp() && other.isUp());

        void* misused = nullptr;
        void* live = client.make(kind);
        QVERIFY(live != nullptr);
        switch (misuse) {
        case Misuse::StaleAfterReuse:
            QVERIFY(client.release(kind, live));
            misused = live;
            live = client.make(kind);
            QVERIFY(live != nullptr);
            // What makes it a trap: the new object sits where the freed one was.
            QCOMPARE(PartsOf(live).slot, PartsOf(misused).slot);
            // With the slot equal, the difference lies in the generation: a slot that handed out
            // generation 1 gives its next object generation 2.
            QVERIFY(live != misused);
            break;
        case Misuse::Forged:
            misused = NextGenerationOf(live);
            break;
        case Misuse::Foreign:
            // A valid handle in the instance that made it, so client has to refuse it for whose it
            // is.
            misused = other.make(kind);
            QVERIFY(misused != nullptr);
            break;
        }
        // Reading the last error also clears it, so the error compared below comes from the
        // refused call and not from the setup.
        DdeGetLastError(client.instance());
        QVERIFY(!client.use(kind, misused));
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_INVALIDPARAMETER);
        // The live handle beside it still works.
        QVERIFY(client.use(kind, live));
    }

    // A program frees what it made or kept, never a name that a conversation holds.
    void programFreesNoMoreThanItHolds()
    {
        const Client client;
        QVERIFY(client.isUp());
        HCONV conversation = static_cast<HCONV>(client.make(Kind::Conversation));
        QVERIFY(conversation != nullptr);
        CONVINFO info{};
        info.cb = sizeof info;
        // QID_SYNC asks about the conversation itself and not about an asynchronous transaction.
        // The names it returns are held by the conversation, not given to the caller to free.
        QVERIFY(DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0);
        // The client made its topic once: one free is its own, the next one is refused.
        QVERIFY(DdeFreeStringHandle(client.instance(), info.hszTopic));
        DdeGetLastError(client.instance());
        QVERIFY(!DdeFreeStringHandle(client.instance(), info.hszTopic));
        QCOMPARE(DdeGetLastError(client.instance()), DMLERR_INVALIDPARAMETER);
        char topic[16] = {};
        // The conversation's own hold keeps the name readable although the program's is used up.
        QVERIFY(DdeQueryStringA(client.instance(), info.hszTopic, topic, sizeof topic, CP_WINANSI));
        QCOMPARE(QByteArray(topic), QByteArray(kTopic));
        // Kept, it is the program's once more.
        QVERIFY(DdeKeepStringHandle(client.instance(), info.hszTopic));
        QVERIFY(DdeFreeStringHandle(client.instance(), info.hszTopic));
    }

    // The tables change on their instance's thread alone: another thread is refused, not let read.
    void handleOnAnotherThreadIsRefused()
    {
        const Client client;
        HSZ string = DdeCreateStringHandleA(client.instance(), "an item", CP_WINANSI);
        auto* data = static_cast<HDDEDATA>(client.make(Kind::Data));
        QVERIFY(string != nullptr && data != nullptr);
        // Both start at 1, so the zeros checked after the join show that the other thread's calls
        // ran and were refused.
        DWORD length = 1;
        DWORD size = 1;
        std::thread other([&] {
            length = DdeQueryStringA(client.instance(), string, nullptr, 0, CP_WINANSI);
            size = DdeGetData(data, nullptr, 0, 0);
        });
        other.join();
        QCOMPARE(length, 0U);
        QCOMPARE(size, 0U);
        // A null buffer asks for the length, which leaves out the NUL: 7 for "an item". The data
        // below counts it: "ok" and its NUL make 3.
        QCOMPARE(DdeQueryStringA(client.instance(), string, nullptr, 0, CP_WINANSI), 7U);
        QCOMPARE(DdeGetData(data, nullptr, 0, 0), DWORD(sizeof kCommand));
    }

    // Each row changes at most one part of a valid handle; the first changes nothing and is the
    // one that must be found.
    void tableRefusesWhatItDidNotHandOut_data()
    {
        QTest::addColumn<int>("instanceDelta");
        QTest::addColumn<int>("kindDelta");
        QTest::addColumn<int>("generationDelta");
        QTest::addColumn<int>("slotDelta");
        QTest::newRow("the handle itself") << 0 << 0 << 0 << 0;
        QTest::newRow("another instance") << 1 << 0 << 0 << 0;
        QTest::newRow("another kind") << 0 << 1 << 0 << 0;
        QTest::newRow("another generation") << 0 << 0 << 1 << 0;
        QTest::newRow("generation 0") << 0 << 0 << -1 << 0;
        QTest::newRow("a slot beyond the table") << 0 << 0 << 0 << 1;
    }
    void tableRefusesWhatItDidNotHandOut()
    {
        QFETCH(int, instanceDelta);
        QFETCH(int, kindDelta);
        QFETCH(int, generationDelta);
        QFETCH(int, slotDelta);
        ThingTable table(kTableInstance, dde::HandleKind::Data);
        const ThingHandle handle = table.add(std::make_unique<Thing>());
        dde::HandleParts parts = PartsOf(handle);
        // The generation row with -1 depends on this: 1 - 1 gives 0, the value that no handle
        // carries.
        QCOMPARE(parts.generation, 1U);
        parts.instance += instanceDelta;
        // The delta is a switch here, not a number to add: any non-zero value picks String, which
        // differs from the table's Data.
        parts.kind = kindDelta != 0 ? dde::HandleKind::String : parts.kind;
        parts.generation += generationDelta;
        parts.slot += slotDelta;
        const bool same =
            instanceDelta == 0 && kindDelta == 0 && generationDelta == 0 && slotDelta == 0;
        QCOMPARE(table.find(Forge(parts)) != nullptr, same);
    }

    // Generations run 1 … 1023, then start at 1 again, never 0: a freed handle is refused until
    // its slot has held 1023 more objects.
    void tableGenerationsWrap()
    {
        ThingTable table(kTableInstance, dde::HandleKind::Data);
        const ThingHandle first = table.add(std::make_unique<Thing>());
        QVERIFY(table.take(first) != nullptr);
        QVERIFY(table.take(first) == nullptr);
        ThingHandle reused = nullptr;
        // Rounds 1 to 1022 hand out generations 2 to 1023 in the one slot. Each round takes its
        // object out again, so that the next add finds the slot free.
        for (std::uint32_t round = 1; round < dde::kGenerationMask; ++round) {
            reused = table.add(std::make_unique<Thing>());
            QCOMPARE(PartsOf(reused).slot, PartsOf(first).slot);
            QCOMPARE(PartsOf(reused).generation, round + 1);
            QVERIFY(table.find(first) == nullptr);
            QVERIFY(table.take(reused) != nullptr);
        }
        QCOMPARE(PartsOf(reused).generation, dde::kGenerationMask);
        const ThingHandle wrapped = table.add(std::make_unique<Thing>());
        // After 1023 comes 1 again, and with instance, kind and slot the same the new handle is
        // bit for bit the first one.
        QCOMPARE(wrapped, first);
        // Only objects still in the table count; the earlier ones were all taken out.
        QCOMPARE(table.size(), std::size_t(1));
    }

private:
    // Declared before the server, so that it is destroyed after it even when cleanupTestCase() has
    // not run.
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<NamedServer> m_server;
};

QTEST_GUILESS_MAIN(TestDdeHandles)
#include "tst_dde_handles.moc"
