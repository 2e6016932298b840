// The conversation component against a recording fake of the DDE calls: the
// calls it makes, their order, and how often the close notice runs.

#include "fake_ddeml.h"
#include "platform/conv/dde_client_conv.h"

#include <QTest>

#include <memory>

namespace {

// The topic is spelled differently from the one that Fixture::connect sets, so storedSettings can
// only pass on the values given to the constructor.
const TDdeClientConvSettings kSettings{"Velmo", "Velmo", "DdeServer_Velmo", ddeManual};

// One component with its instance, counting close notices.
struct Fixture {
    // Declared before the conversation, which is built on it: members are destroyed in reverse, so
    // the conversation goes while its instance still exists.
    std::unique_ptr<DdeClientInstance> instance = std::make_unique<DdeClientInstance>();
    std::unique_ptr<TDdeClientConv> conversation =
        std::make_unique<TDdeClientConv>(*instance, kSettings);
    int closeNotices = 0;

    Fixture()
    {
        // The notice goes into the same log as the DDE calls, so a test can see where it falls
        // among them. The lambda holds this, so a Fixture must stay where it was built.
        conversation->OnClose = [this] {
            ++closeNotices;
            g_fakeDde.calls << "close notice";
        };
    }

    // Works on an open conversation too: OpenLink alone would refuse, but SetLink closes the old
    // one first, as the row "connect while connected" relies on.
    bool connect()
    {
        conversation->SetLink("Velmo", "DDEServer_VELMO");
        return conversation->OpenLink();
    }
    // Needs an open conversation, since begin() of an empty set must not be dereferenced.
    HCONV openConversation() const { return *g_fakeDde.openConversations.begin(); }
};

}  // namespace

class TestDdeClientConv : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The fixtures are built later,
    // inside the tests, so the callback they register is not wiped.
    void init() { g_fakeDde.reset(); }

    void storedSettings();
    void openingMakesHandlesAndQueriesTheFormat_data();
    void openingMakesHandlesAndQueriesTheFormat();
    void refusedConnectionStartsTheServerOnce_data();
    void refusedConnectionStartsTheServerOnce();
    void closeNotices_data();
    void closeNotices();
    void serverEndKeepsNamesUntilTheNextCloseLink();
    void exitFreesHandlesBeforeUninitialize();
    void executeRequest();
    void executeRequestNotStarted_data();
    void executeRequestNotStarted();
};

void TestDdeClientConv::storedSettings()
{
    Fixture fixture;
    QCOMPARE(fixture.conversation->DdeService(), "Velmo");
    QCOMPARE(fixture.conversation->DdeTopic(), "DdeServer_Velmo");
    QCOMPARE(fixture.conversation->ConnectMode(), ddeManual);
    // Manual mode: nothing is opened until asked.
    QCOMPARE(g_fakeDde.calls, QStringList{"DdeInitializeA 0"});
}

void TestDdeClientConv::openingMakesHandlesAndQueriesTheFormat_data()
{
    QTest::addColumn<UINT>("conversationFormat");
    QTest::addColumn<UINT>("expectedFormat");
    // The fake reports 0 from DdeQueryConvInfo, and the request must then carry CF_TEXT; a nonzero
    // format such as 13 must come through unchanged.
    QTest::newRow("no format yet: text") << 0u << CF_TEXT;
    QTest::newRow("the conversation's format") << 13u << 13u;
}

void TestDdeClientConv::openingMakesHandlesAndQueriesTheFormat()
{
    QFETCH(UINT, conversationFormat);
    QFETCH(UINT, expectedFormat);
    g_fakeDde.conversationFormat = conversationFormat;
    Fixture fixture;

    QVERIFY(fixture.connect());
    // The chosen format can only be seen once a request is made: DdeCreateDataHandle stores it in
    // lastDataFormat.
    QVERIFY(fixture.conversation->ExecuteMacro("x"));

    // Index 0 is DdeInitializeA from the fixture, and the two calls of ExecuteMacro follow the
    // four compared here. 1004 is CP_WINANSI.
    QCOMPARE(g_fakeDde.calls.mid(1, 4), (QStringList{"DdeCreateStringHandleA Velmo 1004",
                                                     "DdeCreateStringHandleA DDEServer_VELMO 1004",
                                                     "DdeConnect", "DdeQueryConvInfo"}));
    QCOMPARE(g_fakeDde.lastContext.cb, UINT(sizeof(CONVCONTEXT)));
    QCOMPARE(g_fakeDde.lastContext.iCodePage, CP_WINANSI);
    // The fields are unsigned, so one sum of 0 checks them together: a single nonzero field would
    // show.
    QCOMPARE(g_fakeDde.lastContext.wFlags + g_fakeDde.lastContext.wCountryID
                 + g_fakeDde.lastContext.dwLangID + g_fakeDde.lastContext.dwSecurity
                 + g_fakeDde.lastContext.qos.Length,
             0u);
    QCOMPARE(g_fakeDde.lastDataFormat, expectedFormat);
    // A second opening while open does nothing.
    g_fakeDde.calls.clear();
    QVERIFY(!fixture.conversation->OpenLink());
    QVERIFY(g_fakeDde.calls.isEmpty());
}

void TestDdeClientConv::refusedConnectionStartsTheServerOnce_data()
{
    QTest::addColumn<bool>("secondAnswer");
    QTest::addColumn<UINT>("winExecResult");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("expected");

    const QStringList retried{"DdeConnect", "WinExec Velmo 7", "DdeConnect"};
    QTest::newRow("started, then accepted")
        << true << 33u << true << (retried + QStringList{"DdeQueryConvInfo"});
    QTest::newRow("started, refused again") << false << 33u << false << retried;
    // The second answer would be an acceptance, so a wrongly repeated connect would succeed and
    // show up as an extra "DdeConnect".
    QTest::newRow("server cannot be started: no second attempt")
        << true << 2u << false << QStringList{"DdeConnect", "WinExec Velmo 7"};
    // WinExec reports success by a value above 31, so 31 is the highest failure and guards the
    // comparison against being off by one.
    QTest::newRow("31 counts as failure")
        << true << 31u << false << QStringList{"DdeConnect", "WinExec Velmo 7"};
}

void TestDdeClientConv::refusedConnectionStartsTheServerOnce()
{
    QFETCH(bool, secondAnswer);
    QFETCH(UINT, winExecResult);
    QFETCH(bool, opened);
    QFETCH(QStringList, expected);
    Fixture fixture;
    fixture.conversation->SetLink("Velmo", "DDEServer_VELMO");
    // The first connect is always refused, which leads to the WinExec call; secondAnswer is used
    // only if a second connect follows.
    g_fakeDde.connectAnswers = {false, secondAnswer};
    g_fakeDde.winExecResult = winExecResult;
    g_fakeDde.calls.clear();

    QCOMPARE(fixture.conversation->OpenLink(), opened);

    // The rows list connects and starts only, so the creation of the names is taken out. Frees
    // stay in: a refused opening that released its names would fail the comparison.
    g_fakeDde.calls.removeIf(
        [](const QString& call) { return call.startsWith("DdeCreateString"); });
    QCOMPARE(g_fakeDde.calls, expected);
}

void TestDdeClientConv::closeNotices_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("notices");

    QTest::newRow("disconnect while open") << QStringList{"connect", "close"} << 1;
    QTest::newRow("disconnect while closed") << QStringList{"close"} << 0;
    QTest::newRow("connect while connected") << QStringList{"connect", "connect"} << 1;
    // The server's end already gave the notice, so the close inside the second connect must not
    // give another.
    QTest::newRow("server ends, then connect")
        << QStringList{"connect", "server ends", "connect"} << 1;
    QTest::newRow("exit while connected") << QStringList{"connect", "exit"} << 1;
    QTest::newRow("exit after the server ended")
        << QStringList{"connect", "server ends", "exit"} << 1;
}

void TestDdeClientConv::closeNotices()
{
    QFETCH(QStringList, steps);
    QFETCH(int, notices);
    Fixture fixture;

    for (const QString& step : steps) {
        if (step == "connect")
            QVERIFY(fixture.connect());
        else if (step == "close")
            fixture.conversation->CloseLink();
        else if (step == "server ends")
            g_fakeDde.serverEnds(fixture.openConversation());
        else if (step == "exit")
            fixture.conversation.reset();
    }
    // Read while the fixture lives. In "connect while connected" the second conversation is still
    // open here, and its own notice comes only when the fixture is destroyed.
    QCOMPARE(fixture.closeNotices, notices);
}

void TestDdeClientConv::serverEndKeepsNamesUntilTheNextCloseLink()
{
    Fixture fixture;
    QVERIFY(fixture.connect());
    g_fakeDde.serverEnds(fixture.openConversation());
    QCOMPARE(fixture.closeNotices, 1);
    QVERIFY(!fixture.conversation->isOpen());
    // The service and topic strings stay alive after the server's end; only the conversation is
    // gone.
    QCOMPARE(g_fakeDde.liveHandles.size(), 2u);
    QCOMPARE(fixture.conversation->DdeService(), "Velmo");

    // Nothing is open any more, so this gives no second notice, but it still frees both strings
    // and empties the stored names.
    fixture.conversation->CloseLink();
    QCOMPARE(fixture.closeNotices, 1);
    QVERIFY(g_fakeDde.liveHandles.empty());
    QVERIFY(fixture.conversation->DdeService().empty());
    QVERIFY(fixture.conversation->DdeTopic().empty());
}

void TestDdeClientConv::exitFreesHandlesBeforeUninitialize()
{
    {
        // The inner block ends the fixture before the log is compared, and clearing the log last
        // leaves only the calls of its destruction.
        Fixture fixture;
        QVERIFY(fixture.connect());
        g_fakeDde.calls.clear();
    }
    // The notice runs before the conversation is ended.
    QCOMPARE(g_fakeDde.calls,
             (QStringList{"close notice", "DdeDisconnect", "DdeFreeStringHandle",
                          "DdeFreeStringHandle", "DdeUninitialize, 0 string handles live"}));
}

void TestDdeClientConv::executeRequest()
{
    Fixture fixture;
    QVERIFY(fixture.connect());
    g_fakeDde.calls.clear();

    QVERIFY(fixture.conversation->ExecuteMacro("0 -34.25000 123.45678 AB_CD A ACARS 5D"));

    // The text has 38 characters; the 39th byte is the terminating null, which the request must
    // include.
    QCOMPARE(g_fakeDde.lastData, QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5D", 39));
    QCOMPARE(g_fakeDde.lastDataCommand, 0u);
    // A size of ffffffff says that the pointer is a data handle rather than a buffer, 4050 is
    // XTYP_EXECUTE, and the timeout ffffffff asks for an asynchronous transaction.
    QCOMPARE(g_fakeDde.calls, (QStringList{"DdeCreateDataHandle item=none",
                                           "DdeClientTransaction size=ffffffff item=none "
                                           "format=1 type=4050 timeout=ffffffff"}));
}

void TestDdeClientConv::executeRequestNotStarted_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("dataHandleFails");
    QTest::addColumn<bool>("transactionFails");
    // Each row stops the request at a different point: without a conversation, at the data handle,
    // or at the transaction itself.
    QTest::newRow("no conversation") << false << false << false;
    QTest::newRow("data handle refused") << true << true << false;
    QTest::newRow("transaction refused") << true << false << true;
}

void TestDdeClientConv::executeRequestNotStarted()
{
    QFETCH(bool, connected);
    QFETCH(bool, dataHandleFails);
    QFETCH(bool, transactionFails);
    Fixture fixture;
    if (connected)
        QVERIFY(fixture.connect());
    g_fakeDde.dataHandleFails = dataHandleFails;
    g_fakeDde.transactionFails = transactionFails;

    QVERIFY(!fixture.conversation->ExecuteMacro("frame"));
    // A request that could not start is not the end of the conversation, so no notice may follow.
    QCOMPARE(fixture.closeNotices, 0);
}

QTEST_APPLESS_MAIN(TestDdeClientConv)
#include "tst_dde_client_conv.moc"
