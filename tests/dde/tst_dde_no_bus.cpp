// With no session bus the library fails cleanly, at once.

#include <QTemporaryDir>
#include <QTest>

#include "platform/dde/ddeml.h"

class TestDdeNoBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initialiseFails();
    void callsOnNoInstanceFail();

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

QTEST_GUILESS_MAIN(TestDdeNoBus)
#include "tst_dde_no_bus.moc"
