// DdeQueryConvInfo's hszSvcPartner on each side of a conversation: the client sees the
// server's service; the server sees the client by its unique bus name, since a client has
// no service of its own.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

#include <QTest>

#include "dde/core/dde_instance.h"
#include "dde/ddeml.h"
#include "dde_test_parties.h"
#include "private_session.h"

namespace {

constexpr int kWaitMs = 10000;

std::string UniqueNameOf(const HCONV conversation)
{
    const char* name = nullptr;
    sd_bus_get_unique_name(dde::LiveConversation(conversation)->instance->bus(), &name);
    return name != nullptr ? name : "";
}

std::string TextOf(DWORD instance, HSZ string)
{
    char text[256] = {};
    DdeQueryStringA(instance, string, text, sizeof text, CP_WINANSI);
    return text;
}

}  // namespace

class TestDdePartner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isRunning());
    }

    void partnerOfEachSide_data()
    {
        QTest::addColumn<bool>("serverSide");
        QTest::newRow("the server sees the client's unique name") << true;
        QTest::newRow("the client sees the service") << false;
    }
    void partnerOfEachSide()
    {
        QFETCH(bool, serverSide);
        OpenConversation open;
        QVERIFY(open.conversation != nullptr);
        QVERIFY(QTest::qWaitFor([] { return TestServer::lastConversation() != nullptr; }, kWaitMs));
        const HCONV asked = serverSide ? TestServer::lastConversation() : open.conversation;
        const DWORD instance = serverSide ? open.server.instance() : open.client.instance();
        const std::string expected = serverSide ? UniqueNameOf(open.conversation) : "Velmo";
        if (serverSide)
            QVERIFY(expected.starts_with(':'));

        CONVINFO info{};
        info.cb = sizeof info;
        QCOMPARE(DdeQueryConvInfo(asked, QID_SYNC, &info), UINT(sizeof(CONVINFO)));
        QCOMPARE(TextOf(instance, info.hszSvcPartner), expected);
        QCOMPARE(TextOf(instance, info.hszServiceReq), std::string("Velmo"));
        QCOMPARE(TextOf(instance, info.hszTopic), std::string("DDEServer_VELMO"));
        // Asked again: the same handle, which the conversation holds, not one more to free.
        CONVINFO again{};
        again.cb = sizeof again;
        QCOMPARE(DdeQueryConvInfo(asked, QID_SYNC, &again), UINT(sizeof(CONVINFO)));
        QCOMPARE(again.hszSvcPartner, info.hszSvcPartner);
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
};

QTEST_GUILESS_MAIN(TestDdePartner)
#include "tst_dde_partner.moc"
