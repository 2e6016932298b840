// With no session bus the library fails cleanly: at once, or, for a bus reached through a program
// that ends, at the first call that needs the bus.

#include <QTemporaryDir>
#include <QTest>

#include "dde/ddeml.h"

namespace {

enum class Call { Connect, ConnectList, NameService };

bool Opens(Call call, DWORD instance, HSZ name)
{
    switch (call) {
    case Call::Connect:
        return DdeConnect(instance, name, name, nullptr) != nullptr;
    case Call::ConnectList:
        return DdeConnectList(instance, name, nullptr, nullptr, nullptr) != nullptr;
    case Call::NameService:
        return DdeNameService(instance, name, nullptr, DNS_REGISTER) != nullptr;
    }
    return false;
}

}  // namespace

class TestDdeNoBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initialiseFails();
    void callsOnNoInstanceFail();
    void deadBusFailsItsFirstCall_data();
    void deadBusFailsItsFirstCall();
    void silentBusIsNotWaitedFor_data();
    void silentBusIsNotWaitedFor();

private:
    QTemporaryDir m_emptyRuntimeDir;
};

void TestDdeNoBus::initTestCase()
{
    QVERIFY(m_emptyRuntimeDir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + m_emptyRuntimeDir.filePath("no-bus").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_emptyRuntimeDir.path().toLocal8Bit());
}

void TestDdeNoBus::initialiseFails()
{
    DWORD instance = 7;
    QCOMPARE(DdeInitializeA(&instance, nullptr, APPCLASS_STANDARD, 0), DMLERR_SYS_ERROR);
    QCOMPARE(instance, 0u);

    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCOMPARE(DdeInitializeA(&instance, nullptr, APPCLASS_STANDARD, 0), DMLERR_SYS_ERROR);
    QCOMPARE(instance, 0u);
}

void TestDdeNoBus::callsOnNoInstanceFail()
{
    QCOMPARE(DdeGetLastError(0), DMLERR_DLL_NOT_INITIALIZED);
    HSZ name = DdeCreateStringHandleA(0, "Velmo", CP_WINANSI);
    QVERIFY(name == nullptr);
    QVERIFY(DdeConnect(0, name, name, nullptr) == nullptr);
    QVERIFY(DdeNameService(0, name, nullptr, DNS_REGISTER) == nullptr);
    QVERIFY(DdeCreateDataHandle(0, nullptr, 0, 0, nullptr, CF_TEXT, 0) == nullptr);
    QVERIFY(!DdeUninitialize(0));
}

void TestDdeNoBus::deadBusFailsItsFirstCall_data()
{
    QTest::addColumn<int>("call");
    QTest::newRow("connect") << int(Call::Connect);
    QTest::newRow("connect list") << int(Call::ConnectList);
    QTest::newRow("name service") << int(Call::NameService);
}

void TestDdeNoBus::deadBusFailsItsFirstCall()
{
    QFETCH(int, call);
    // The program takes the library's first line and ends a little later, before it answers.
    // A library that found it gone already may fail DdeInitializeA itself, with the same error.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unixexec:path=/bin/sh,argv1=-c,argv2=read%20line%3b%20sleep%200.3");
    DWORD instance = 0;
    const UINT initialised = DdeInitializeA(&instance, nullptr, APPCLASS_STANDARD, 0);
    if (initialised != DMLERR_NO_ERROR) {
        QCOMPARE(initialised, DMLERR_SYS_ERROR);
        QCOMPARE(instance, 0u);
        return;
    }
    HSZ name = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
    QVERIFY(name != nullptr);
    QVERIFY(!Opens(Call(call), instance, name));
    QCOMPARE(DdeGetLastError(instance), DMLERR_SYS_ERROR);
    // The instance stays usable and ends as any other.
    QVERIFY(DdeConnect(instance, name, name, nullptr) == nullptr);
    QCOMPARE(DdeGetLastError(instance), DMLERR_SYS_ERROR);
    QVERIFY(DdeUninitialize(instance));
}

void TestDdeNoBus::silentBusIsNotWaitedFor_data()
{
    QTest::addColumn<int>("call");
    QTest::newRow("connect") << int(Call::Connect);
    QTest::newRow("connect list") << int(Call::ConnectList);
}

// A program that never answers the hello: the connect ends after DdeSetConnectTimeout's bound,
// told apart from a refusal, and DdeUninitialize does not wait for the hello either (sd-bus
// would wait 90 s for each; the test's own bound is its guard).
void TestDdeNoBus::silentBusIsNotWaitedFor()
{
    QFETCH(int, call);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/bin/sleep,argv1=100");
    DWORD instance = 0;
    QCOMPARE(DdeInitializeA(&instance, nullptr, APPCLASS_STANDARD, 0), DMLERR_NO_ERROR);
    QVERIFY(!DdeSetConnectTimeout(instance, 0));
    QCOMPARE(DdeGetLastError(instance), DMLERR_INVALIDPARAMETER);
    QVERIFY(DdeSetConnectTimeout(instance, 200));
    HSZ name = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
    QVERIFY(!Opens(Call(call), instance, name));
    QCOMPARE(DdeGetLastError(instance), DMLERR_EXECACKTIMEOUT);
    QVERIFY(DdeUninitialize(instance));
}

QTEST_GUILESS_MAIN(TestDdeNoBus)
#include "tst_dde_no_bus.moc"
