// Names spelt in UTF-16, by the W calls, between a server and a client instance of the test
// process on a private session bus: a name that Windows-1252 carries is the same name as its A
// spelling, either way round; any other reaches only its own spelling, never the "?" that the A
// calls show of it; and the server's callback reads the client's names back with either call.

#include <memory>

#include <QByteArray>
#include <QString>
#include <QTest>

#include "dde/ddeml.h"
#include "private_session.h"

namespace {

// A name as one side spells it: through the W calls, or through the A calls in Windows-1252 (the
// test's A names are Latin-1, which Windows-1252 holds the same).
struct Spelling {
    bool wide;
    QString text;
};

HSZ Handle(DWORD instance, const Spelling& name)
{
    if (name.wide)
        return DdeCreateStringHandleW(instance, reinterpret_cast<LPCWSTR>(name.text.utf16()),
                                      CP_WINUNICODE);
    return DdeCreateStringHandleA(instance, name.text.toLatin1().constData(), CP_WINANSI);
}

// The topic of the last connect that the server was asked for, read with both calls, and the item
// of the last request.
QString g_topicWide;
QByteArray g_topicAnsi;
QString g_itemWide;
DWORD g_server = 0;

QString WideOf(DWORD instance, HSZ name)
{
    WCHAR wide[256] = {};
    const DWORD units = DdeQueryStringW(instance, name, wide, 256, CP_WINUNICODE);
    return QString::fromUtf16(wide, qsizetype(units));
}

HDDEDATA CALLBACK ServerCallback(UINT type, UINT format, HCONV, HSZ topic, HSZ item, HDDEDATA,
                                 ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_REQUEST) {
        g_itemWide = WideOf(g_server, item);
        const BYTE answer[] = "served";
        return DdeCreateDataHandle(g_server, answer, sizeof answer, 0, item, format, 0);
    }
    if (type != XTYP_CONNECT)
        return nullptr;
    g_topicWide = WideOf(g_server, topic);
    char ansi[256] = {};
    const DWORD bytes = DdeQueryStringA(g_server, topic, ansi, sizeof ansi, CP_WINANSI);
    g_topicAnsi = QByteArray(ansi, qsizetype(bytes));
    return reinterpret_cast<HDDEDATA>(1);
}

}  // namespace

Q_DECLARE_METATYPE(Spelling)

class TestDdeUnicode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(m_bus->isRunning());
    }

    // A server of the W calls, and a client whose handles are spelt by either.
    void init()
    {
        QCOMPARE(DdeInitializeW(&g_server, ServerCallback, APPCLASS_STANDARD, 0), DMLERR_NO_ERROR);
        QCOMPARE(DdeInitializeA(&m_client, nullptr, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    }
    void cleanup()
    {
        DdeUninitialize(m_client);
        DdeUninitialize(g_server);
    }

    void services_data()
    {
        QTest::addColumn<Spelling>("served");
        QTest::addColumn<Spelling>("asked");
        QTest::addColumn<bool>("connects");
        const QString ete = u"\u00C9t\u00E9"_qs;
        const QString omega = u"\u03A9mega"_qs;
        QTest::newRow("W server, A client, a 1252 name")
            << Spelling{true, ete} << Spelling{false, ete} << true;
        QTest::newRow("A server, W client, a 1252 name")
            << Spelling{false, ete} << Spelling{true, ete} << true;
        QTest::newRow("A server, W client, case folded")
            << Spelling{false, u"Velmo"_qs} << Spelling{true, u"VELMO"_qs} << true;
        QTest::newRow("W server, W client, a name beyond 1252")
            << Spelling{true, omega} << Spelling{true, omega} << true;
        QTest::newRow("W server, A client with what A shows of it")
            << Spelling{true, omega} << Spelling{false, u"?mega"_qs} << false;
        QTest::newRow("A server of that, W client")
            << Spelling{false, u"?mega"_qs} << Spelling{true, omega} << false;
    }

    void services()
    {
        QFETCH(Spelling, served);
        QFETCH(Spelling, asked);
        QFETCH(bool, connects);
        QVERIFY(DdeNameService(g_server, Handle(g_server, served), nullptr, DNS_REGISTER));
        const HCONV conversation = DdeConnect(m_client, Handle(m_client, asked),
                                              Handle(m_client, Spelling{true, u"t"_qs}), nullptr);
        QCOMPARE(conversation != nullptr, connects);
        QCOMPARE(DdeGetLastError(m_client),
                 connects ? DMLERR_NO_ERROR : DMLERR_NO_CONV_ESTABLISHED);
    }

    // The server reads the topic that the client spelt, whatever the calls of either side.
    void topicsReadBack_data()
    {
        QTest::addColumn<Spelling>("topic");
        QTest::addColumn<QString>("wide");
        QTest::addColumn<QByteArray>("ansi");
        QTest::newRow("A, Windows-1252") << Spelling{false, u"\u00C9t\u00E9"_qs}
                                         << u"\u00C9t\u00E9"_qs << QByteArray("\xC9t\xE9");
        QTest::newRow("W, the euro sign")
            << Spelling{true, u"\u20AC"_qs} << u"\u20AC"_qs << QByteArray("\x80");
        QTest::newRow("W, beyond 1252") << Spelling{true, u"\u65E5\u672C \U0001F600"_qs}
                                        << u"\u65E5\u672C \U0001F600"_qs << QByteArray("?? ?");
    }

    void topicsReadBack()
    {
        QFETCH(Spelling, topic);
        QFETCH(QString, wide);
        QFETCH(QByteArray, ansi);
        QVERIFY(DdeNameService(g_server, Handle(g_server, Spelling{true, u"Topics"_qs}), nullptr,
                               DNS_REGISTER));
        QVERIFY(DdeConnect(m_client, Handle(m_client, Spelling{true, u"Topics"_qs}),
                           Handle(m_client, topic), nullptr));
        QCOMPARE(g_topicWide, wide);
        QCOMPARE(g_topicAnsi, ansi);
    }

    // An item beyond Windows-1252 travels in its own form, as a service or topic does.
    void itemsBeyond1252ReachTheServer()
    {
        const Spelling service{true, u"Items"_qs};
        QVERIFY(DdeNameService(g_server, Handle(g_server, service), nullptr, DNS_REGISTER));
        const HCONV conversation = DdeConnect(m_client, Handle(m_client, service),
                                              Handle(m_client, Spelling{true, u"t"_qs}), nullptr);
        QVERIFY(conversation);
        const QString snowman = u"\u2603 item"_qs;
        const HDDEDATA answer = DdeClientTransaction(nullptr, 0, conversation,
                                                     Handle(m_client, Spelling{true, snowman}),
                                                     CF_TEXT, XTYP_REQUEST, 5000, nullptr);
        QVERIFY2(answer, "the request was refused");
        QCOMPARE(g_itemWide, snowman);
        DdeFreeDataHandle(answer);
    }

    // Text that is no UTF-16 or too long makes no handle; a short buffer gets what fits.
    void stringHandles()
    {
        const DWORD instance = m_client;
        const WCHAR lone[] = {u'a', 0xD800, 0};
        QVERIFY(!DdeCreateStringHandleW(instance, lone, CP_WINUNICODE));
        QCOMPARE(DdeGetLastError(instance), DMLERR_INVALIDPARAMETER);
        QVERIFY(!DdeCreateStringHandleW(instance, nullptr, CP_WINUNICODE));
        QCOMPARE(DdeGetLastError(instance), DMLERR_INVALIDPARAMETER);
        const QString longest(255, QChar(u'x'));
        QVERIFY(DdeCreateStringHandleW(instance, reinterpret_cast<LPCWSTR>(longest.utf16()),
                                       CP_WINUNICODE));
        const QString tooLong(256, QChar(u'x'));
        QVERIFY(!DdeCreateStringHandleW(instance, reinterpret_cast<LPCWSTR>(tooLong.utf16()),
                                        CP_WINUNICODE));
        // 85 characters of three UTF-8 bytes each, after the form's NUL: 256 bytes on the bus.
        const QString wideTooLong(85, QChar(u'\u65E5'));
        QVERIFY(!DdeCreateStringHandleW(instance, reinterpret_cast<LPCWSTR>(wideTooLong.utf16()),
                                        CP_WINUNICODE));
        QVERIFY(DdeCreateStringHandleW(
            instance, reinterpret_cast<LPCWSTR>(wideTooLong.left(84).utf16()), CP_WINUNICODE));

        const HSZ name = DdeCreateStringHandleW(instance, u"\u03A9mega", CP_WINUNICODE);
        QCOMPARE(DdeQueryStringW(instance, name, nullptr, 0, CP_WINUNICODE), DWORD(5));
        WCHAR cut[4] = {u'z', u'z', u'z', u'z'};
        QCOMPARE(DdeQueryStringW(instance, name, cut, 3, CP_WINUNICODE), DWORD(2));
        QCOMPARE(QString::fromUtf16(cut), u"\u03A9m"_qs);
        QCOMPARE(DdeQueryStringA(instance, name, nullptr, 0, CP_WINANSI), DWORD(5));
        // Equal to its own spelling, not to what the A calls show of it.
        QCOMPARE(DdeCmpStringHandles(
                     name, DdeCreateStringHandleW(instance, u"\u03A9MEGA", CP_WINUNICODE)),
                 0);
        QVERIFY(DdeCmpStringHandles(name, DdeCreateStringHandleA(instance, "?mega", CP_WINANSI))
                != 0);
    }

private:
    std::unique_ptr<PrivateBus> m_bus;
    DWORD m_client = 0;
};

QTEST_GUILESS_MAIN(TestDdeUnicode)
#include "tst_dde_unicode.moc"
