// The real Velmo's item "LastPosition" on the test's own session bus (offscreen): requests,
// hot and warm advise links fed after each acknowledged frame, and pokes not processed.

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "frame/position_frame.h"
#include "platform/process/notify_socket.h"

#include "private_session.h"
#include "velmo_process.h"

#include <QTest>

#include <memory>
#include <optional>

namespace {

// Plays a DDEML client against one Velmo process that serves all the slots. initTestCase() brings
// up the bus, the process and the client in that order, and cleanupTestCase() takes them down in
// reverse. The tests open conversations with connect() and send through transact(), request() or
// execute(). What Velmo pushes on its links reaches ClientCallback(), which gathers it in
// g_updates while a test runs the Qt event loop. Links left open in one slot would therefore still
// feed the list in the next.
constexpr DWORD kTimeoutMs = 10000;
constexpr int kWaitMs = 10000;
const char kFrame[] = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

struct Update {
    HCONV conversation;
    QByteArray bytes;
    // Tells a warm link's notice, which comes with a null handle, from a hot link's data that
    // happens to be empty.
    bool withData;
};
// Global because the DDEML callback is a plain function with no pointer to the test object.
QList<Update> g_updates;

HDDEDATA ClientCallback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data, ULONG_PTR,
                        ULONG_PTR)
{
    if (type != XTYP_ADVDATA)
        return nullptr;
    // With a null buffer DdeGetData() returns the size, so the first call measures and the second
    // copies. The handle belongs to DDEML during the callback and is not freed here, unlike the
    // one in request().
    QByteArray bytes(qsizetype(DdeGetData(data, nullptr, 0, 0)), '\0');
    DdeGetData(data, reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), 0);
    g_updates.append({conversation, bytes, data != nullptr});
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
}

// QByteArray's size leaves out its own terminator, so the NUL is added as a byte to be sent and
// compared: kFrame's 38 characters become 39 bytes.
QByteArray WithNul(const char* text)
{
    return QByteArray(text) + '\0';
}

QProcessEnvironment OffscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    return environment;
}

}  // namespace

class VelmoLastPositionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void requests_data();
    void requests();
    void advisedAfterEachAcknowledgedFrame();
    void pokesAreNotProcessed();

private:
    HCONV connect();
    HDDEDATA transact(HCONV conversation, const char* item, UINT type, UINT format = CF_TEXT,
                      QByteArray data = {});
    QByteArray request(HCONV conversation);
    bool execute(HCONV conversation, const char* frame);

    // Declared before m_velmo, so that on destruction the bus outlives the process.
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<VelmoProcess> m_velmo;
    DWORD m_client = 0;
    // Optional because it needs the instance id, which exists only after DdeInitializeA().
    std::optional<DdeQtLoop> m_clientLoop;
};

void VelmoLastPositionTest::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->isRunning());
    NotifySocket notify;
    QProcessEnvironment environment = OffscreenEnvironment();
    // Velmo reports on this socket when it is ready; waiting for that keeps connect() from running
    // before the server is up.
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
    m_velmo = std::make_unique<VelmoProcess>(environment);
    QVERIFY(notify.waitForReady(kReadyWait));
    QCOMPARE(DdeInitializeA(&m_client, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    m_clientLoop.emplace(m_client);
}

void VelmoLastPositionTest::cleanupTestCase()
{
    // The loop serves the client's instance, so it goes before DdeUninitialize(); the bus goes
    // last, after the process that runs on it.
    m_clientLoop.reset();
    DdeUninitialize(m_client);
    m_velmo.reset();
    m_bus.reset();
}

HCONV VelmoLastPositionTest::connect()
{
    HSZ service = DdeCreateStringHandleA(m_client, "Velmo", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(m_client, "DDEServer_VELMO", CP_WINANSI);
    HCONV conversation = DdeConnect(m_client, service, topic, nullptr);
    DdeFreeStringHandle(m_client, service);
    DdeFreeStringHandle(m_client, topic);
    return conversation;
}

// Null means failure of any kind, and the reason is left to DdeGetLastError(). Only the answer to
// XTYP_REQUEST is a data handle that the caller must free; for the other types it is just a
// success value.
HDDEDATA VelmoLastPositionTest::transact(HCONV conversation, const char* item, UINT type,
                                         UINT format, QByteArray data)
{
    HSZ name = DdeCreateStringHandleA(m_client, item, CP_WINANSI);
    DWORD result = 0;
    HDDEDATA answer = DdeClientTransaction(
        data.isEmpty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()),
        conversation, name, format, type, kTimeoutMs, &result);
    DdeFreeStringHandle(m_client, name);
    return answer;
}

QByteArray VelmoLastPositionTest::request(HCONV conversation)
{
    HDDEDATA data = transact(conversation, "LastPosition", XTYP_REQUEST);
    // A text instead of empty bytes, so that a failed request cannot pass for an empty answer.
    if (data == nullptr)
        return "(not processed)";
    QByteArray bytes(qsizetype(DdeGetData(data, nullptr, 0, 0)), '\0');
    DdeGetData(data, reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), 0);
    DdeFreeDataHandle(data);
    return bytes;
}

bool VelmoLastPositionTest::execute(HCONV conversation, const char* frame)
{
    QByteArray data = WithNul(frame);
    return DdeClientTransaction(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()),
                                conversation, nullptr, CF_TEXT, XTYP_EXECUTE, kTimeoutMs, nullptr)
           != nullptr;
}

void VelmoLastPositionTest::requests_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<UINT>("format");
    QTest::addColumn<bool>("served");
    QTest::newRow("LastPosition") << QByteArray("LastPosition") << CF_TEXT << true;
    // DDEML string handles compare without regard to case, so this spelling names the same item.
    QTest::newRow("spelt otherwise") << QByteArray("lastposition") << CF_TEXT << true;
    QTest::newRow("another format") << QByteArray("LastPosition") << 7u << false;
    QTest::newRow("another item") << QByteArray("Position") << CF_TEXT << false;
}

void VelmoLastPositionTest::requests()
{
    QFETCH(QByteArray, item);
    QFETCH(UINT, format);
    QFETCH(bool, served);
    // The test has executed no frame yet when these rows run in declaration order, so a served
    // request must yield data even then.
    HCONV conversation = connect();
    QVERIFY(conversation != nullptr);
    HDDEDATA data = transact(conversation, item, XTYP_REQUEST, format);
    QCOMPARE(data != nullptr, served);
    // A timeout gives null as well; the error code shows that Velmo really refused.
    if (!served)
        QCOMPARE(DdeGetLastError(m_client), DMLERR_NOTPROCESSED);
    DdeFreeDataHandle(data);
    // A link on what is not served is refused.
    QCOMPARE(transact(conversation, item, XTYP_ADVSTART, format) != nullptr, served);
    // This ends the row's link too, which would otherwise add to the updates counted in
    // advisedAfterEachAcknowledgedFrame().
    DdeDisconnect(conversation);
}

void VelmoLastPositionTest::advisedAfterEachAcknowledgedFrame()
{
    HCONV hot = connect();
    HCONV warm = connect();
    // The sender has no link of its own, so the updates must cross from one conversation to the
    // others.
    HCONV sender = connect();
    QVERIFY(hot && warm && sender);
    QVERIFY(transact(hot, "LastPosition", XTYP_ADVSTART) != nullptr);
    QVERIFY(transact(warm, "LastPosition", XTYP_ADVSTART | XTYPF_NODATA) != nullptr);
    // Counting starts here: two updates after the first frame, three after the second.
    g_updates.clear();

    QVERIFY(execute(sender, kFrame));
    // The updates may come in either order, so each is matched by its conversation.
    QVERIFY(QTest::qWaitFor([] { return g_updates.size() == 2; }, kWaitMs));
    for (const Update& update : g_updates) {
        QCOMPARE(update.withData, update.conversation == hot);
        QCOMPARE(update.bytes, update.conversation == hot ? WithNul(kFrame) : QByteArray());
    }
    // The warm link only told that something changed; the bytes have to be requested.
    QCOMPARE(request(warm), WithNul(kFrame));

    // A refused frame changes nothing and feeds no link: the request's answer comes after
    // anything Velmo sent before it.
    QVERIFY(!execute(sender, "not a frame"));
    QCOMPARE(request(hot), WithNul(kFrame));
    QCOMPARE(g_updates.size(), 2);

    QVERIFY(transact(warm, "LastPosition", XTYP_ADVSTOP) != nullptr);
    const std::string other = BuildPositionFrame(12.5, -7.25, "EF GH", "B", "ACARS").value();
    // Points into the string above, which must live until the last comparison.
    const char* otherFrame = other.c_str();
    QVERIFY(execute(sender, otherFrame));
    QVERIFY(QTest::qWaitFor([] { return g_updates.size() == 3; }, kWaitMs));
    QCOMPARE(g_updates.last().conversation, hot);
    QCOMPARE(g_updates.last().bytes, WithNul(otherFrame));
    // Stopping the link leaves the conversation usable. The round trip also gives a stray update
    // time to arrive before the final count.
    QCOMPARE(request(warm), WithNul(otherFrame));
    QCOMPARE(g_updates.size(), 3);
    for (HCONV conversation : {hot, warm, sender})
        DdeDisconnect(conversation);
}

void VelmoLastPositionTest::pokesAreNotProcessed()
{
    HCONV conversation = connect();
    QVERIFY(conversation != nullptr);
    // Compared with itself later, so the test does not depend on which frame earlier slots left
    // behind.
    const QByteArray before = request(conversation);
    QVERIFY(transact(conversation, "LastPosition", XTYP_POKE, CF_TEXT, WithNul("poked"))
            == nullptr);
    QCOMPARE(DdeGetLastError(m_client), DMLERR_NOTPROCESSED);
    // Nothing changed.
    QCOMPARE(request(conversation), before);
    DdeDisconnect(conversation);
}

// No widgets here, but the waits and the client's loop still need an application object with an
// event loop.
QTEST_GUILESS_MAIN(VelmoLastPositionTest)
#include "tst_velmo_last_position.moc"
